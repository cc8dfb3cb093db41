# ostrel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable per module; its cases are listed when the tests run, not at build
# time.
function(ostrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The tests' own files are built for a quick build, not for quick code: the code under test
  # keeps the build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  # Cases are named "<module>.<Suite>.<Case>" so that `ctest -R <module>` selects a module.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}.")
endfunction()
