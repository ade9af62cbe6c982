# The Clang cross-build with the -win32 runtime of Debian's MinGW-w64 GCC: the build that ships.
set(LAUNCHER_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/clang-i686-w64-mingw32.cmake)
