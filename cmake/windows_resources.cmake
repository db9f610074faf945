# windows_resources(TARGET DESCRIPTION): on Windows, gives the program or DLL
# TARGET its resources, from a .rc made from windows/resources.rc.in, and a
# program its start-up code (windows/startup.cpp):
# - the application manifest windows/windows.manifest, as resource 1 of a program
#   (the one the system reads when it starts the process) and resource 2 of a
#   DLL (the one it reads when it loads the DLL; the process-wide settings in
#   it only take effect from the program's copy). It makes UTF-8 the
#   process's ANSI code page, so that argv, fopen and the other ANSI calls
#   carry any file name as UTF-8 bytes, as on Linux; it lets paths longer
#   than MAX_PATH through where the system allows them (Windows 10 and later
#   with long paths enabled); it declares the programs made for Windows 7 to
#   11 (the system gives each its own behaviour, not an older one's); and
#   the programs run with the rights of whoever starts them (asInvoker: no
#   elevation prompt, whatever a program's name suggests to the system);
# - the version information shown by Explorer's Properties: the product name,
#   its maker and copyright, DESCRIPTION as the file's description, and the
#   project's version.
# Nothing elsewhere.
function(windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(manifest_id 1)
    set(file_type VFT_APP)
    set(resource_file ${target}.exe)
    target_link_libraries(${target} PRIVATE windows_startup)
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(manifest_id 2)
    set(file_type VFT_DLL)
    set(resource_file ${target}.dll)
  else()
    message(FATAL_ERROR "windows_resources: ${target} is neither a program nor a DLL")
  endif()
  set(manifest ${PROJECT_SOURCE_DIR}/windows/windows.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/windows/resources.rc.in ${rc} @ONLY)
  # windres reports no dependencies: a changed manifest must still rebuild.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_sources(${target} PRIVATE ${rc})
endfunction()
