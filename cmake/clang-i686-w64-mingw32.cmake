# Cross-build for 32-bit Windows with Debian's Clang, LLVM's linker and LLVM's resource compiler,
# against the same MinGW-w64 headers and the same libstdc++ and libgcc as the GCC build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
find_program(CMAKE_RC_COMPILER NAMES llvm-windres llvm-windres-14 REQUIRED)
# Without the code page, llvm-windres reads the UTF-8 version strings as Windows-1252.
set(CMAKE_RC_FLAGS_INIT "--target=${triple} --codepage=65001")

# Without a sysroot Clang takes /usr for the MinGW-w64 root, because the cross gcc is in
# /usr/bin, and then searches the host's /usr/include.
set(CMAKE_SYSROOT /usr/${triple})

# The C++ headers, libraries and crtbegin.o of the MinGW-w64 GCC whose runtime LAUNCHER_THREADS
# picks, posix or win32: Clang does not find them itself (docs/design.md).
if(NOT LAUNCHER_THREADS)
  set(LAUNCHER_THREADS posix)
endif()
file(GLOB gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${triple}/*-${LAUNCHER_THREADS})
list(SORT gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(APPEND gcc_dirs none)
list(GET gcc_dirs 0 gcc_dir)
if(NOT EXISTS ${gcc_dir}/libstdc++.a)
  message(FATAL_ERROR "no -${LAUNCHER_THREADS} MinGW-w64 GCC under /usr/lib/gcc/${triple}: "
                      "install g++-mingw-w64-i686-${LAUNCHER_THREADS} (scripts/install-deps.sh)")
endif()
if(LAUNCHER_THREADS STREQUAL "posix")
  set(threads -pthread)
endif()
set(cxx_include ${gcc_dir}/include/c++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${cxx_include} \
-stdlib++-isystem ${cxx_include}/${triple} -stdlib++-isystem ${cxx_include}/backward ${threads}")
set(CMAKE_C_FLAGS_INIT "${threads}")
# GNU ld warns about each type name string that both Clang's objects and libstdc++ hold, since
# GCC pads its copy to 16 bytes and asks for copies of the same size; lld keeps one, silently.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -B${gcc_dir} -L${gcc_dir} ${threads}")
  # Stripped: Wine's debugger crashes on lld's CodeView record of the DWARF info, and a fault then
  # ends with STATUS_DEBUGGER_INACTIVE (docs/design.md).
  foreach(config RELEASE MINSIZEREL)
    set(CMAKE_${kind}_LINKER_FLAGS_${config}_INIT "-s")
  endforeach()
endforeach()

# This lld, unlike GNU ld, reads no SOURCE_DATE_EPOCH and stamps the link's time: the launcher's
# link takes that variable, or the last commit's time, made anew at each configure (release.md).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(epoch)
  set(LAUNCHER_TIMESTAMP_OPTION -Wl,--Xlink=-timestamp:${epoch})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
