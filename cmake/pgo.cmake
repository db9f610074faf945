# Profile-guided optimisation of kln2blif (KLN2BLIF_PGO=ON, GCC on Linux).
# The converter's libraries (foundation, netlist, reader, blif) and its
# driver are built twice: first instrumented, in a sub-build of these same
# sources (pgo/build in the build folder, configured with
# KLN2BLIF_PGO_GENERATE), whose kln2blif converts designs made by the
# sub-build's gen_kln (cmake/pgo_train.sh), so that the training always
# follows the code; then here, compiled with that profile. Both builds name
# their objects relative to their own build folder (-fprofile-prefix-path),
# so that the profile of an object is found under the same name. Code the
# training did not run is optimised as without a profile
# (-fprofile-partial-training).
set(pgo_targets foundation netlist reader blif kln2blif)
if(KLN2BLIF_PGO_GENERATE)
  foreach(target ${pgo_targets})
    target_compile_options(${target} PRIVATE
      -fprofile-generate=${KLN2BLIF_PGO_GENERATE} -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  endforeach()
  target_link_options(kln2blif PRIVATE -fprofile-generate)
elseif(KLN2BLIF_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR WIN32 OR CMAKE_CROSSCOMPILING OR SANITIZE OR FUZZ)
    message(FATAL_ERROR "KLN2BLIF_PGO=ON needs GCC building for Linux on Linux, without SANITIZE and FUZZ")
  endif()
  include(ExternalProject)
  set(pgo_dir ${CMAKE_BINARY_DIR}/pgo)
  set(pgo_kln2blif ${pgo_dir}/build/converter/kln2blif)
  set(pgo_gen_kln ${pgo_dir}/build/tools/gen_kln)
  # Rebuilt with every build (a no-op when nothing changed); the training
  # runs again only when the instrumented kln2blif or gen_kln changed.
  ExternalProject_Add(kln2blif_instrumented
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    PREFIX ${pgo_dir}
    BINARY_DIR ${pgo_dir}/build
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
      -DBUILD_TESTING=OFF
      -DKLN2BLIF_JEMALLOC=${KLN2BLIF_JEMALLOC}
      -DKLN2BLIF_PGO_GENERATE=${pgo_dir}/profiles
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kln2blif gen_kln
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${pgo_kln2blif} ${pgo_gen_kln}
    INSTALL_COMMAND "")
  set(pgo_stamp ${pgo_dir}/profiles.stamp)
  add_custom_command(OUTPUT ${pgo_stamp}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/pgo_train.sh
      ${pgo_gen_kln} ${pgo_kln2blif} ${pgo_dir}/profiles ${pgo_dir}/training ${pgo_stamp}
    DEPENDS kln2blif_instrumented ${pgo_kln2blif} ${pgo_gen_kln} ${PROJECT_SOURCE_DIR}/cmake/pgo_train.sh
    COMMENT "Training kln2blif's profile on designs from gen_kln"
    VERBATIM)
  add_custom_target(kln2blif_profile DEPENDS ${pgo_stamp})
  foreach(target ${pgo_targets})
    target_compile_options(${target} PRIVATE
      -fprofile-use=${pgo_dir}/profiles -fprofile-partial-training
      -fprofile-prefix-path=${CMAKE_BINARY_DIR} -Wno-missing-profile)
    add_dependencies(${target} kln2blif_profile)
    # A new profile compiles the objects again.
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    list(TRANSFORM sources PREPEND ${source_dir}/ REGEX "^[^/]")
    set_source_files_properties(${sources} DIRECTORY ${source_dir}
      PROPERTIES OBJECT_DEPENDS ${pgo_stamp})
  endforeach()
endif()
