# Unity builds (KV_UNITY): a library's or test program's sources are compiled a
# batch at a time, so that the headers they share (the toolkit, the test
# framework) are read once a batch instead of once a file. The test command builds
# so; a developer's build compiles file by file unless asked. No two files of a
# target share a file-local name (the test UnityNames, tools/unity_names.py); a
# file that must not share a batch for another reason stands in KV_OWN_UNITS
# (cmake/unity.cmake) and is compiled on its own. The batches are cut by each
# file's place among all of the target's files, the files on their own counted
# too, so that taking a file out of its batch leaves the other batches as they are.
include(${CMAKE_CURRENT_LIST_DIR}/unity.cmake)

# kv_unity(<target> <sources>...)
function(kv_unity target)
  if(NOT KV_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A file's own classes with members of file-local types are sound in a batch
  # too; the compiler would take the batch's files for headers.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(_sources ${ARGN})
  list(SORT _sources)
  set(_place 0)
  foreach(_f ${_sources})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_f})
    if(NOT _rel IN_LIST KV_OWN_UNITS)
      math(EXPR _batch "${_place} / ${KV_UNITY_BATCH}")
      set_source_files_properties(${_f} PROPERTIES UNITY_GROUP ${target}_${_batch})
    endif()
    math(EXPR _place "${_place} + 1")
  endforeach()
endfunction()

# kv_library(<name> [DEPS <libs>...])
# One static library per folder under src/: every .cpp file under src/<name>/ (its
# concept subfolders included) belongs to it, so adding a source file needs no edit here.
function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT _src)
    # A subsystem whose sources are still to come: headers only.
    add_library(kv_${name} INTERFACE)
    target_include_directories(kv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} INTERFACE ${KV_DEPS})
    return()
  endif()
  add_library(kv_${name} STATIC ${_src})
  kv_unity(kv_${name} ${_src})
  target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kv_${name} PUBLIC ${KV_DEPS})
endfunction()

# kv_test_suite(<name> [DEPS <libs>...])
# One test program per folder under tests/: every .cpp file of tests/<name>/.
# Tests run with the offscreen Qt platform and without a user's settings; each
# carries its folder's name as a label (ctest -L storage).
function(kv_test_suite name)
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  kv_unity(test_${name} ${_src})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(test_${name} PRIVATE ${KV_DEPS} kv_testsupport GTest::gtest GTest::gmock)
  # Child programs of the tests (tests/helpers) are found through this folder.
  target_compile_definitions(test_${name} PRIVATE KV_HELPER_DIR="${PROJECT_BINARY_DIR}/tests/helpers")
  # One ctest test per test suite, its tests in one process (cmake/gtest_suites.cmake):
  # a test program's start under the sanitizers costs a third of a second.
  set(_suites ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_suites.cmake)
  add_custom_command(TARGET test_${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:test_${name}> -D OUT=${_suites} -D LABEL=${name}
            -D BINARY_DIR=${PROJECT_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake
    BYPRODUCTS ${_suites}
    VERBATIM)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake
       "if(EXISTS \"${_suites}\")\n  include(\"${_suites}\")\nelse()\n"
       "  add_test(test_${name}_NOT_BUILT test_${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
endfunction()
