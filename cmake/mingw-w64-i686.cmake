# Cross-compiles for 32-bit Windows (x86) with mingw-w64's i686 compilers:
# the build whose board programs load the maker's 32-bit KivRT.dll.
#   cmake -S . -B build-windows-x86 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
