# Cross-compiles for Windows with mingw-w64 (the -posix compilers, whose C++
# runtime has std::thread and friends): for 64-bit Windows (x64), or for
# 32-bit Windows (x86) when MINGW_ARCH is i686 (cmake/mingw-w64-i686.cmake).
# Used by tools/build-windows.sh and the presets windows and windows-x86:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
if(NOT MINGW_ARCH)
  set(MINGW_ARCH x86_64)
endif()
set(mingw ${MINGW_ARCH}-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

# Libraries and headers for Windows come from the mingw-w64 tree only;
# programs (bison) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthread) linked statically
# into every program and into KivRT.dll: the folder runs on a Windows machine
# with nothing else installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
