# The rooms of the test tree (tests/CMakeLists.txt): each room labels every test of its own, and
# builds its programs from its own sources alone.
#
#   launcher_room([LABELS LABEL...])
#     At the top of a room's CMakeLists.txt: every test of the room gets LABELS, those that its
#     programs' discovery adds (tests/discovery.cmake) and those that the room adds itself.
#   launcher_check_rooms(DIRECTORY)
#     Once every room is made: fails the configure when a program of a room below DIRECTORY is
#     built from a source of another room, where its tests would miss that room's labels.

function(launcher_room)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LABELS")
  # Read by launcher_discover_tests() and, at the end of the room, by _launcher_label_room().
  set(LAUNCHER_ROOM_LABELS ${arg_LABELS} PARENT_SCOPE)
  cmake_language(DEFER CALL _launcher_label_room)
endfunction()

function(_launcher_label_room)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    list(APPEND labels ${LAUNCHER_ROOM_LABELS})
    list(REMOVE_DUPLICATES labels)
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()

function(launcher_check_rooms directory)
  _launcher_check_rooms("${directory}" "${directory}")
endfunction()

function(_launcher_check_rooms root directory)
  get_property(rooms DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(room IN LISTS rooms)
    cmake_path(IS_PREFIX root "${room}" NORMALIZE below)
    if(NOT below)
      continue()
    endif()
    get_property(targets DIRECTORY "${room}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${room}" NORMALIZE)
        cmake_path(IS_PREFIX root "${source}" NORMALIZE in_tests)
        cmake_path(IS_PREFIX room "${source}" NORMALIZE in_room)
        if(in_tests AND NOT in_room)
          message(FATAL_ERROR "${target}, a program of ${room}, is built from ${source}, a source"
                              " of another room: each room builds its own programs")
        endif()
      endforeach()
    endforeach()
    _launcher_check_rooms("${root}" "${room}")
  endforeach()
endfunction()
