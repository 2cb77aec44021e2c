# Included by CTest in the sanitizer trees before it runs the tests (see
# korvanzelt_add_test_shards in tests/CMakeLists.txt): asks a test executable
# which cases it holds and declares them as shards of a few cases each. The
# executable's own list says how many there are, not its sources.
#
# korvanzelt_declare_test_shards(NAME name EXECUTABLE path LAUNCHER command...
#                                FILTER expr LABELS labels... PER_PROCESS n FILE path)
# Writes FILE, the declarations, unless it is newer than the executable and
# the scripts that asked for it; CTest includes it next.
function(korvanzelt_declare_test_shards)
  cmake_parse_arguments(S "" "NAME;EXECUTABLE;FILTER;PER_PROCESS;FILE" "LAUNCHER;LABELS" ${ARGN})
  set(fresh TRUE)
  foreach(input "${S_EXECUTABLE}" "${CMAKE_CURRENT_LIST_FILE}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    if(NOT EXISTS "${S_FILE}" OR NOT "${S_FILE}" IS_NEWER_THAN "${input}")
      set(fresh FALSE)
    endif()
  endforeach()
  if(fresh)
    return()
  endif()

  set(filter_arg)
  if(S_FILTER)
    set(filter_arg "--gtest_filter=${S_FILTER}")
  endif()
  # Listing starts no case, so it needs neither the launcher nor a namespace.
  execute_process(COMMAND "${S_EXECUTABLE}" --gtest_list_tests ${filter_arg}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
  set(cases 0)
  if(listed EQUAL 0)
    # One indented line per case, under its suite's line.
    string(REGEX MATCHALL "(^|\n)  [^\n]+" case_lines "${listing}")
    list(LENGTH case_lines cases)
  endif()
  # An executable that cannot list its cases runs them all in one process,
  # where its failure shows.
  math(EXPR shards "(${cases} + ${S_PER_PROCESS} - 1) / ${S_PER_PROCESS}")
  if(shards LESS 1)
    set(shards 1)
  endif()

  set(command)
  foreach(word ${S_LAUNCHER} "${S_EXECUTABLE}" ${filter_arg})
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(content "")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(test "[==[${S_NAME}.${index}]==]")
    string(APPEND content
      "add_test(${test}${command})\n"
      "set_tests_properties(${test} PROPERTIES TIMEOUT 300 LABELS [==[${S_LABELS}]==]"
      " ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
  endforeach()
  file(WRITE "${S_FILE}" "${content}")
endfunction()
