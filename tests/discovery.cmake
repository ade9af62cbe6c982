# The tests of a GoogleTest program, listed once, in both columns (docs/testing.md): each test gets
# its name, its column's prefix, its environment and its properties here, and from nowhere else.
#
# Configure time (included from tests/CMakeLists.txt), in the program's room, its groups first:
#
#   launcher_test_group(TARGET GROUP FILTER GTEST-FILTER [COLUMNS win32|win64...] [ALSO SUFFIX]
#                       [OMIT] [OWN_DISPLAY] [PREFIX NAME] [PREFIX64 NAME] [LABELS LABEL...]
#                       [ENVIRONMENT VAR=VALUE...] [PROPERTIES NAME VALUE...]
#                       [PROPERTIES64 NAME VALUE...])
#   launcher_discover_tests(TARGET [LABELS LABEL...] [ENVIRONMENT VAR=VALUE...]
#                           [PROPERTIES NAME VALUE...] [PROPERTIES64 NAME VALUE...])
#
# A test belongs to the first group, in the order declared, whose filter (GoogleTest's form:
# POSITIVE-PATTERNS[-NEGATIVE-PATTERNS], ':' between patterns) matches its name, and to no group if
# none does; a group declared ALSO SUFFIX adds each test that it matches once more, its name ending
# with SUFFIX, besides the test's own group. A group's tests run in the columns that their names
# say (suite Both*: both, instantiation Wow64/: the 64-bit one alone, every other: the 32-bit one
# alone) and that COLUMNS allows. OMIT: the group's tests are not added (another test runs them).
# OWN_DISPLAY: each runs on an X display of its own (WINE_RUN_DISPLAY=own, runner/wine-run.in), for
# the tests that take real input. PREFIX NAME: in a prefix of the group's own, wineprefix-NAME
# (wineprefix64-NAME in the 64-bit column), which the runner holds as it holds the columns'
# prefixes, its tests one at a time there (RESOURCE_LOCK); PREFIX64 NAME, so in the 64-bit column
# alone. The 64-bit column's tests are named wow64.NAME and labelled wow64, and get PROPERTIES64
# besides PROPERTIES. Every test gets the LABELS of its program's discovery, of its room
# (launcher_room(), tests/rooms.cmake) and of its group, and runs in its program's folder. A group
# that matches no test of a column that it runs in fails the discovery, and so the run, as a
# listing of no test does.
#
# The listing runs once per build of the program, as ctest starts (the tests' own exe under Wine,
# without a desktop: tests/support/desktop_main.cpp), in the 32-bit prefix.

if(NOT LAUNCHER_DISCOVERY_SCRIPT)

function(launcher_test_group target group)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OMIT;OWN_DISPLAY" "FILTER;ALSO;PREFIX;PREFIX64"
                        "COLUMNS;LABELS;ENVIRONMENT;PROPERTIES;PROPERTIES64")
  if(NOT arg_FILTER)
    message(FATAL_ERROR "launcher_test_group(${target} ${group}): no FILTER")
  endif()
  if(NOT arg_COLUMNS)
    set(arg_COLUMNS win32 win64)
  endif()
  set(text "list(APPEND groups ${group})\n")
  foreach(field FILTER ALSO PREFIX PREFIX64 COLUMNS LABELS ENVIRONMENT PROPERTIES PROPERTIES64 OMIT
                OWN_DISPLAY)
    string(APPEND text "set(group_${group}_${field} [==[${arg_${field}}]==])\n")
  endforeach()
  set_property(TARGET ${target} APPEND_STRING PROPERTY LAUNCHER_TEST_GROUPS "${text}")
  foreach(column IN LISTS arg_COLUMNS)
    if(arg_PREFIX)
      set_property(GLOBAL APPEND PROPERTY LAUNCHER_GROUP_PREFIXES ${column}:${arg_PREFIX})
    endif()
  endforeach()
  if(arg_PREFIX64 AND win64 IN_LIST arg_COLUMNS)
    set_property(GLOBAL APPEND PROPERTY LAUNCHER_GROUP_PREFIXES win64:${arg_PREFIX64})
  endif()
endfunction()

function(launcher_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;ENVIRONMENT;PROPERTIES;PROPERTIES64")
  get_property(groups TARGET ${target} PROPERTY LAUNCHER_TEST_GROUPS)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  file(GENERATE OUTPUT ${script} CONTENT "# The tests of ${target} (tests/discovery.cmake).
set(LAUNCHER_DISCOVERY_SCRIPT TRUE)
set(target [==[${target}]==])
set(exe [==[$<TARGET_FILE:${target}>]==])
set(emulator [==[${emulator}]==])
set(listing [==[${CMAKE_CURRENT_BINARY_DIR}/${target}.listing]==])
set(working_directory [==[$<TARGET_FILE_DIR:${target}>]==])
set(build [==[${CMAKE_BINARY_DIR}]==])
set(prefix32 [==[${LAUNCHER_WINEPREFIX}]==])
set(prefix64 [==[${LAUNCHER_WINEPREFIX64}]==])
set(all_LABELS [==[${arg_LABELS};${LAUNCHER_ROOM_LABELS}]==])
set(all_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(all_PROPERTIES [==[${arg_PROPERTIES}]==])
set(all_PROPERTIES64 [==[${arg_PROPERTIES64}]==])
set(groups \"\")
${groups}include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Usage: launcher_own_prefix(VARIABLE PATH ARCH)
# A prefix of a test's own, which the test's script starts its own server in: the runner makes it
# before the tests, with the others, but holds no server there. Sets VARIABLE to PATH; the tests
# that run in it name it in their environment (WINE_RUN_PREFIX), so that a run makes it only when
# it runs one of them.
function(launcher_own_prefix variable path arch)
  set_property(GLOBAL APPEND PROPERTY LAUNCHER_MADE_PREFIXES "${arch} make ${path}")
  set(${variable} ${path} PARENT_SCOPE)
endfunction()

# Writes build/wine-prefixes, the prefixes that the runner makes and holds, one line each, ARCH
# hold PATH (runner/run-tests.sh): the columns' and the groups' own, in both columns; then those of
# a test's own, ARCH make PATH, which it makes alone. The path comes last, as it may hold spaces.
function(launcher_write_prefixes)
  if(NOT LAUNCHER_WINEPREFIX)
    return()
  endif()
  set(text "win32 hold ${LAUNCHER_WINEPREFIX}\n")
  if(LAUNCHER_WINEPREFIX64)
    string(APPEND text "win64 hold ${LAUNCHER_WINEPREFIX64}\n")
  endif()
  get_property(own GLOBAL PROPERTY LAUNCHER_GROUP_PREFIXES)
  list(REMOVE_DUPLICATES own)
  foreach(entry IN LISTS own)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 column)
    list(GET entry 1 name)
    if(column STREQUAL win32)
      string(APPEND text "win32 hold ${LAUNCHER_WINEPREFIX}-${name}\n")
    elseif(LAUNCHER_WINEPREFIX64)
      string(APPEND text "win64 hold ${LAUNCHER_WINEPREFIX64}-${name}\n")
    endif()
  endforeach()
  get_property(made GLOBAL PROPERTY LAUNCHER_MADE_PREFIXES)
  foreach(line IN LISTS made)
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/wine-prefixes "${text}")
endfunction()

return()
endif()

# ctest time: the listing, read anew only when the program is newer than it.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)
if(NOT EXISTS "${listing}" OR "${exe}" IS_NEWER_THAN "${listing}")
  execute_process(COMMAND ${emulator} "${exe}" --gtest_list_tests
                  WORKING_DIRECTORY "${working_directory}" TIMEOUT 120
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    file(REMOVE "${listing}")
    message(FATAL_ERROR "The listing of ${target} failed (${result}):\n${output}\n${errors}")
  endif()
  file(WRITE "${listing}" "${output}")
endif()
file(STRINGS "${listing}" lines)

# The tests' names, Suite.Test, parameterised ones Instantiation/Suite.Test/Parameter.
set(names "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[\r ]*#.*$" "" line "${line}")
  string(REGEX REPLACE "\r$" "" line "${line}")
  if(line MATCHES "^\\[")
    continue()
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND names "${suite}${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "The listing of ${target} holds no test")
endif()

# Usage: _matches(NAME GTEST-FILTER RESULT)
function(_matches name filter result)
  string(FIND "${filter}" "-" dash)
  if(dash EQUAL -1)
    set(patterns_pos "${filter}")
    set(patterns_neg "")
  else()
    string(SUBSTRING "${filter}" 0 ${dash} patterns_pos)
    math(EXPR after "${dash} + 1")
    string(SUBSTRING "${filter}" ${after} -1 patterns_neg)
  endif()
  if(patterns_pos STREQUAL "")
    set(patterns_pos "*")
  endif()
  set(${result} FALSE PARENT_SCOPE)
  foreach(part pos neg)
    set(hit FALSE)
    string(REPLACE ":" ";" patterns "${patterns_${part}}")
    foreach(pattern IN LISTS patterns)
      string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" regex "${pattern}")
      string(REPLACE "*" ".*" regex "${regex}")
      string(REPLACE "?" "." regex "${regex}")
      if(name MATCHES "^${regex}$")
        set(hit TRUE)
      endif()
    endforeach()
    if(part STREQUAL "pos" AND NOT hit)
      return()
    elseif(part STREQUAL "neg" AND hit)
      return()
    endif()
  endforeach()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

# Usage: _add(NAME COLUMN GROUP SUFFIX)
function(_add name column group suffix)
  set(test "${name}${suffix}")
  set(prefix "${prefix32}")
  set(labels ${all_LABELS} ${group_${group}_LABELS})
  set(properties ${all_PROPERTIES} ${group_${group}_PROPERTIES})
  if(column STREQUAL win64)
    set(test "wow64.${test}")
    set(prefix "${prefix64}")
    list(APPEND labels wow64)
    list(APPEND properties ${all_PROPERTIES64} ${group_${group}_PROPERTIES64})
  endif()
  set(own "${group_${group}_PREFIX}")
  if(column STREQUAL win64 AND group_${group}_PREFIX64)
    set(own "${group_${group}_PREFIX64}")
  endif()
  if(own)
    set(prefix "${prefix}-${own}")
    list(APPEND properties RESOURCE_LOCK "${prefix}")
  endif()
  set(environment "LAUNCHER_TEST_NAME=${test}" "WINE_RUN_ARCH=${column}" ${all_ENVIRONMENT}
                  ${group_${group}_ENVIRONMENT})
  # Without a prefix named, the wrapper's own, the 32-bit column's.
  if(prefix)
    list(APPEND environment "WINE_RUN_PREFIX=${prefix}")
  endif()
  if(group_${group}_OWN_DISPLAY)
    list(APPEND environment WINE_RUN_DISPLAY=own)
  endif()
  set(locks "")
  set(other "")
  while(properties)
    list(POP_FRONT properties property value)
    if(property STREQUAL RESOURCE_LOCK)
      list(APPEND locks "${value}")
    else()
      list(APPEND other ${property} "${value}")
    endif()
  endwhile()
  add_test("${test}" ${emulator} "${exe}" "--gtest_filter=${name}"
           "--gtest_also_run_disabled_tests")
  # A list stays one value, quoted.
  set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "${working_directory}"
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ENVIRONMENT "${environment}"
                       ${other})
  if(labels)
    list(REMOVE_DUPLICATES labels)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endif()
  if(locks)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# Each group, the tests that it takes; then each test added in its group's order.
foreach(group IN LISTS groups)
  set(group_${group}_tests "")
  set(group_${group}_count_win32 0)
  set(group_${group}_count_win64 0)
endforeach()
foreach(name IN LISTS names)
  if(name MATCHES "^Wow64/")
    set(columns win64)
  elseif(name MATCHES "^([^.]*/)?Both[^.]*\\.")
    set(columns win32 win64)
  else()
    set(columns win32)
  endif()
  set(placed FALSE)
  foreach(group IN LISTS groups)
    if(placed AND NOT group_${group}_ALSO)
      continue()
    endif()
    _matches("${name}" "${group_${group}_FILTER}" hit)
    if(NOT hit)
      continue()
    endif()
    foreach(column IN LISTS columns)
      if(column IN_LIST group_${group}_COLUMNS)
        list(APPEND group_${group}_tests "${name}|${column}")
        math(EXPR group_${group}_count_${column} "${group_${group}_count_${column}} + 1")
      endif()
    endforeach()
    if(NOT group_${group}_ALSO)
      set(placed TRUE)
    endif()
  endforeach()
endforeach()
foreach(group IN LISTS groups)
  foreach(column IN LISTS group_${group}_COLUMNS)
    if(column STREQUAL win64 AND NOT prefix64)
      continue()
    endif()
    if(group_${group}_count_${column} EQUAL 0)
      message(FATAL_ERROR "${target}: the tests' group ${group} (${group_${group}_FILTER}) holds no"
                          " test of the column ${column}")
    endif()
  endforeach()
  if(group_${group}_OMIT)
    continue()
  endif()
  foreach(entry IN LISTS group_${group}_tests)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 column)
    if(column STREQUAL win64 AND NOT prefix64)
      continue()
    endif()
    _add("${name}" ${column} ${group} "${group_${group}_ALSO}")
  endforeach()
endforeach()
cmake_policy(POP)
