# What every test program's files start with, parsed once per build and reused by all of them:
# parsing GoogleTest and these standard headers anew took a third of the tests' build. The owner
# is an executable built with the very flags of a test program (a header built with other flags
# is not taken, and its headers are then parsed as usual). Test programs are built
# position-independent, as the ones that link Qt must be, so that one header serves them all.
#
# OSTREL_TEST_COMPILE_OPTIONS adds to the options of the test programs' own files: the address
# sanitizer build drops the undefined-behaviour checks there (they made those files half as slow
# again to build), while the code under test keeps every check.
set(OSTREL_TEST_COMPILE_OPTIONS "" CACHE STRING "Options added to the test programs' own files")
add_executable(ostrel_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch_owner.cpp)
target_link_libraries(ostrel_test_pch PRIVATE GTest::gtest Threads::Threads)
target_compile_options(ostrel_test_pch PRIVATE -O0 -fPIC ${OSTREL_TEST_COMPILE_OPTIONS})
target_precompile_headers(ostrel_test_pch PRIVATE
  <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <sstream> <string> <thread>
  <vector>)

# ostrel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [COST n])
# One GoogleTest executable per module; its cases are listed when the tests run, not at build
# time. COST marks a module with long cases (whole sessions at real line speed): ctest starts
# those first, so that they do not finish alone at the end of a parallel run.
function(ostrel_add_test name)
  cmake_parse_arguments(T "" "COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The tests' own files are built for a quick build, not for quick code: the code under test
  # keeps the build's optimisation.
  target_compile_options(${name} PRIVATE -O0 -fPIC ${OSTREL_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM ostrel_test_pch)
  # Cases are named "<module>.<Suite>.<Case>" so that `ctest -R <module>` selects a module.
  set(properties)
  if(T_COST)
    set(properties PROPERTIES COST ${T_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
                       ${properties})
endfunction()
