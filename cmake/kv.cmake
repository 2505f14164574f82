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
  target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kv_${name} PUBLIC ${KV_DEPS})
endfunction()

# kv_test_suite(<name> [DEPS <libs>...])
# One test program per folder under tests/: every .cpp file of tests/<name>/.
# Tests run with the offscreen Qt platform and without a user's settings; each
# carries its suite's name as a label (ctest -L storage).
function(kv_test_suite name)
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(test_${name} PRIVATE ${KV_DEPS} kv_testsupport GTest::gtest GTest::gmock)
  # Child programs of the tests (tests/helpers) are found through this folder.
  target_compile_definitions(test_${name} PRIVATE KV_HELPER_DIR="${PROJECT_BINARY_DIR}/tests/helpers")
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    # One value per property: a list given here would reach the tests split into
    # separate arguments, and all but its first entry would be lost.
    PROPERTIES LABELS ${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "KV_TEST_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
endfunction()
