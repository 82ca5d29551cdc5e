# Included by ctest before a run (tests/CMakeLists.txt) when a test program
# is newer than its list: lists the program's GoogleTest cases and writes one
# ctest test per chunk of up to CHUNK cases of one suite, run in one process
# with --gtest_filter. A table's rows (names with a '/') and the cases named in
# ALONE keep a process each: a slow row would hold its chunk far beyond the
# others, and the ALONE cases assume a fresh process. The suites of a single
# case share chunks too, so that they also load the program once a chunk. A
# test of one case keeps the case's name; a chunk is named <suite>.partIofN,
# one of single-case suites <program>.partIofN. Where MATCHING is a
# regular expression, only the cases whose Suite.Case it matches are written.
# Where CENSUS names a thread census (tests/support/ThreadCensus.h), the cases
# it found single-threaded are not written.
#
# Expects EXECUTABLE, EMULATOR (a list), WORKING_DIR, LABEL, COST, TIMEOUT
# (per case), CHUNK, ALONE (a list of Suite.Case), MATCHING, CENSUS and TESTS_FILE.
function(quillon_write_test_chunks)
  execute_process(COMMAND ${EMULATOR} ${EXECUTABLE} --gtest_list_tests
    WORKING_DIRECTORY ${WORKING_DIR} TIMEOUT 60
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    file(REMOVE ${TESTS_FILE})
    message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${status}):\n${listing}${errors}")
  endif()

  set(command "")
  foreach(word ${EMULATOR} ${EXECUTABLE})
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(script "")
  # add(NAME COUNT FILTER): one ctest test running COUNT cases.
  # A longer chunk costs a little more, so that it starts before the shorter
  # ones of its layer, but never as much as the next layer's (costs step by 10).
  macro(add name count filter)
    math(EXPR seconds "${TIMEOUT} * ${count}")
    math(EXPR cost "${COST} + 9 * ${count} / ${CHUNK}")
    string(APPEND script "add_test([==[${name}]==]${command} [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " LABELS ${LABEL} COST ${cost} TIMEOUT ${seconds}")
    # A skipped case marks its test skipped only where it is the test's one case.
    if(count EQUAL 1)
      string(APPEND script " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    endif()
    string(APPEND script ")\n")
  endmacro()
  # add_chunks(NAME LIST): registers the cases (Suite.Case) in the list
  # variable LIST as tests of up to CHUNK cases, named NAME.partIofN. The
  # cases are shared out evenly (six in chunks of up to four run as three and
  # three, not four and two), so that no chunk takes longer than it must.
  macro(add_chunks name list)
    list(LENGTH ${list} total)
    math(EXPR parts "(${total} + ${CHUNK} - 1) / ${CHUNK}")
    set(larger 0)
    if(parts GREATER 0)
      math(EXPR larger "${total} % ${parts}")
    endif()
    set(part 0)
    while(${list})
      math(EXPR size "${total} / ${parts}")
      if(part LESS larger)
        math(EXPR size "${size} + 1")
      endif()
      math(EXPR part "${part} + 1")
      set(chunk "")
      foreach(i RANGE 1 ${size})
        list(POP_FRONT ${list} case)
        list(APPEND chunk "${case}")
      endforeach()
      list(LENGTH chunk count)
      if(count EQUAL 1)
        add("${chunk}" 1 "${chunk}")
      else()
        list(JOIN chunk ":" filter)
        add("${name}.part${part}of${parts}" ${count} "${filter}")
      endif()
    endwhile()
  endmacro()
  # flush(): registers the cases gathered for the current suite, or keeps a
  # suite's single case for the chunks of single-case suites.
  macro(flush)
    list(LENGTH cases total)
    if(total EQUAL 1)
      list(APPEND singles "${suite}.${cases}")
    elseif(total GREATER 1)
      list(TRANSFORM cases PREPEND "${suite}.")
      add_chunks("${suite}" cases)
    endif()
    set(cases "")
  endmacro()

  set(suite "")
  set(cases "")
  set(singles "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    # gtest appends "  # GetParam() = ..." or "  # TypeParam = ..." to some lines.
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      flush()
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$")
      set(case "${CMAKE_MATCH_1}")
      if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
        continue()
      endif()
      if(NOT MATCHING STREQUAL "" AND NOT "${suite}.${case}" MATCHES "${MATCHING}")
        continue()
      endif()
      if(NOT CENSUS STREQUAL "")
        string(REPLACE "/" "~" verdict_file "${suite}.${case}")
        set(verdict "")
        if(EXISTS "${CENSUS}/${verdict_file}")
          file(STRINGS "${CENSUS}/${verdict_file}" verdict LIMIT_COUNT 1)
        endif()
        if(verdict STREQUAL "single")
          continue()
        endif()
      endif()
      list(FIND ALONE "${suite}.${case}" alone)
      if(case MATCHES "/" OR suite MATCHES "/" OR alone GREATER -1)
        add("${suite}.${case}" 1 "${suite}.${case}")
      else()
        list(APPEND cases "${case}")
      endif()
    endif()
  endforeach()
  flush()
  get_filename_component(program ${EXECUTABLE} NAME)
  add_chunks("${program}" singles)
  file(WRITE ${TESTS_FILE} "${script}")
endfunction()
