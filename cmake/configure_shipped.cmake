# Configures build-release/ for the tests, anew (--fresh) when the preset or a toolchain file
# changed: an existing cache keeps the old ones' settings, and the tests would drive a stale exe.
# Usage: cmake -DSOURCE_DIR=... -P configure_shipped.cmake
cmake_minimum_required(VERSION 3.25)
set(preset release-i686)
set(binary_dir ${SOURCE_DIR}/build-release)
set(stamp_file ${binary_dir}/configured-from.sha256)

# What the cache is made from: the preset's own entry, and every file of cmake/ (the toolchain
# files, one of which includes another, and this one).
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
set(inputs "")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  if(name STREQUAL preset)
    string(JSON inputs GET "${presets}" configurePresets ${i})
  endif()
endforeach()
if(inputs STREQUAL "")
  message(FATAL_ERROR "CMakePresets.json has no configure preset ${preset}")
endif()
# The folder is taken as it is named: a [, ], * or ? in the checkout's path is no pattern.
string(REGEX REPLACE "([][*?])" "[\\1]" folder "${SOURCE_DIR}/cmake")
file(GLOB toolchains "${folder}/*.cmake")
list(SORT toolchains)
foreach(toolchain IN LISTS toolchains)
  file(SHA256 ${toolchain} hash)
  string(APPEND inputs "\n${toolchain} ${hash}")
endforeach()
string(SHA256 stamp "${inputs}")

set(fresh --fresh)
if(EXISTS ${stamp_file} AND EXISTS ${binary_dir}/CMakeCache.txt)
  file(READ ${stamp_file} configured_from)
  if(configured_from STREQUAL stamp)
    set(fresh "")
  endif()
endif()
if(fresh)
  message(STATUS "The preset or a toolchain file changed: ${binary_dir} is configured anew")
endif()
# The stamp goes first: a configure that fails leaves none, and the next one is fresh too.
file(REMOVE ${stamp_file})
execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} ${fresh}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --preset ${preset} failed")
endif()
file(WRITE ${stamp_file} "${stamp}")
