# Run by CPack after it has made the Debian package (CPACK_POST_BUILD_SCRIPTS
# in CMakeLists.txt, which says why the package needs no ldconfig): takes out
# the maintainer scripts that CPack writes for a library under usr/lib, which
# do nothing but run ldconfig. A script of another content stays. dpkg-deb
# unpacks and packs the package again, with every file, its mode and the
# package's checksums as they were.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst:configure postrm:remove)
    string(REPLACE ":" ";" script ${script})
    list(GET script 0 name)
    list(GET script 1 action)
    set(file ${tree}/DEBIAN/${name})
    if(EXISTS ${file})
      file(READ ${file} text)
      if(text STREQUAL "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"${action}\" ]; then\n\tldconfig\nfi\n")
        file(REMOVE ${file})
        set(changed TRUE)
      endif()
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
