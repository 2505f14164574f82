# Registers the tests of one test program with ctest, one ctest test per test
# suite, named "<LABEL>/<suite>" (the suite's tests run in one process, in their
# order):
#
#   cmake -D EXE=<program> -D OUT=<file> -D LABEL=<label> -D BINARY_DIR=<build>
#         -P gtest_suites.cmake
#
# Run after each link of the program: it asks the program for its tests and
# writes OUT, which ctest includes. A suite's time limit is the default one
# (300 s) plus a minute for each further test of the suite.
cmake_policy(VERSION 3.25)

foreach(_var EXE OUT LABEL BINARY_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "gtest_suites.cmake: ${_var} not given")
  endif()
endforeach()

execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE _listing RESULT_VARIABLE _rc TIMEOUT 60)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${_rc}):\n${_listing}")
endif()

# The listing: a suite's line ("Suite." and perhaps "  # TypeParam = ..."), then
# its tests, each indented by two spaces. Brackets and semicolons occur only in
# the comments of parameters; they would upset the list, so they go first.
string(REGEX REPLACE "[][;]" "_" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(_suite "${CMAKE_MATCH_1}")
    if(_suite MATCHES "(^|/)DISABLED_")
      set(_suite "")
    elseif(NOT _suite IN_LIST _suites)
      list(APPEND _suites "${_suite}")
      set(_count_${_suite} 0)
    endif()
  elseif(_suite AND _line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
  endif()
endforeach()

get_filename_component(_dir "${EXE}" DIRECTORY)
set(_text "")
foreach(_suite IN LISTS _suites)
  if(_count_${_suite} EQUAL 0)
    continue()
  endif()
  math(EXPR _timeout "300 + 60 * (${_count_${_suite}} - 1)")
  string(APPEND _text
    "add_test([=[${LABEL}/${_suite}]=] [==[${EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
    "set_tests_properties([=[${LABEL}/${_suite}]=] PROPERTIES WORKING_DIRECTORY [==[${_dir}]==]"
    " LABELS ${LABEL} TIMEOUT ${_timeout} ENVIRONMENT QT_QPA_PLATFORM=offscreen"
    " ENVIRONMENT_MODIFICATION [==[KV_TEST_BINARY_DIR=set:${BINARY_DIR}]==])\n")
endforeach()
file(WRITE "${OUT}" "${_text}")
