# The standard headers that the suite's libraries start with, parsed once per build and reused
# by every library: parsing them anew for each file was a large share of the build. The owner is
# a static library so that it is built with the very flags of the others (position-independent
# code, the build's optimisation and sanitizers); a header built with other flags is not taken,
# and the headers are then parsed as usual. Programs and test programs are left as they are (the
# test programs share a header of their own, cmake/OstrelTest.cmake).
#
# Only the sanitizer builds use it: in an optimised build, GCC 12 loses track of which code in a
# precompiled header is the system's and warns about the standard library's own string code
# (false -Warray-bounds alarms), so the build for use parses the headers as usual.
option(OSTREL_LIBRARY_PCH "Give the libraries one precompiled header of standard headers" OFF)
if(NOT OSTREL_LIBRARY_PCH)
  return()
endif()

add_library(ostrel_lib_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/lib_pch_owner.cpp)
target_precompile_headers(ostrel_lib_pch PRIVATE
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <sstream> <string> <string_view> <thread>
  <vector>)

function(ostrel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ostrel_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

ostrel_targets_below(${PROJECT_SOURCE_DIR} all_targets)
foreach(target IN LISTS all_targets)
  if(target STREQUAL "ostrel_lib_pch")
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    continue()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    target_precompile_headers(${target} REUSE_FROM ostrel_lib_pch)
  endif()
endforeach()
