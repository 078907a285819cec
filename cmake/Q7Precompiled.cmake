# Precompiled headers for the test programs: gtest, the standard library
# headers most tests include and the toolbox layer's memory header are parsed
# once per build into one precompiled header, which every batch of every test
# program then loads instead of parsing them again (about two seconds a batch).
#
# A precompiled header only serves compiles made with the options it was made
# with (optimisation level, position-independent code, -m options, macros the
# system headers test), so a test program whose options differ parses the
# headers as before. The libraries have none: optimised, GCC 12 reports false
# overruns in the standard library's inlined string code once it comes from a
# precompiled header. The headers are named in angle brackets, so the
# generated header is the same in every clone and the compiler cache serves
# it, and the compiles that load it, across clones.

set(Q7_PCH_HEADERS
  <algorithm> <array> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <map> <memory> <new>
  <random> <span> <string> <string_view> <vector>
  <gtest/gtest.h> <platform/toolbox/Memory.h>)

# The target the precompiled header is made in: one empty file compiled with
# the options q7_test gives every test program.
function(q7_pch_host)
  set(_empty "${PROJECT_BINARY_DIR}/q7_pch_empty.cpp")
  file(CONFIGURE OUTPUT "${_empty}" CONTENT "// Generated: the precompiled header's host.\n")
  add_library(q7_pch_test OBJECT "${_empty}")
  target_compile_options(q7_pch_test PRIVATE $<$<NOT:$<CONFIG:Release>>:-O0>)
  if(Q7_UNITY_BUILD)
    target_compile_options(q7_pch_test PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(q7_pch_test PRIVATE GTest::gtest)
  target_precompile_headers(q7_pch_test PRIVATE ${Q7_PCH_HEADERS})
endfunction()

# q7_pch_target(<target>): a test program whose options are the host's loads
# its precompiled header.
function(q7_pch_target target)
  get_target_property(_test ${target} Q7_TEST)
  if(NOT _test)
    return()
  endif()
  get_target_property(_options ${target} COMPILE_OPTIONS)
  get_target_property(_host_options q7_pch_test COMPILE_OPTIONS)
  if(NOT "${_options}" STREQUAL "${_host_options}")
    return()
  endif()
  # A package that sets macros by its options (SDL2's _REENTRANT, which the
  # system headers test) sets the program's compiles apart too; gtest's are
  # the host's own.
  get_target_property(_links ${target} LINK_LIBRARIES)
  foreach(_link IN LISTS _links)
    if(TARGET ${_link} AND NOT _link MATCHES "^GTest::")
      get_target_property(_link_options ${_link} INTERFACE_COMPILE_OPTIONS)
      if(_link_options MATCHES "(^|;)-D")
        return()
      endif()
    endif()
  endforeach()
  # Should some other flag still set it apart, the compiler parses the
  # headers as before rather than failing.
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  target_precompile_headers(${target} REUSE_FROM q7_pch_test)
endfunction()

# q7_pch_all_targets(): q7_pch_target for every program defined in this
# directory and below.
function(q7_pch_all_targets)
  set(_dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  while(_dirs)
    list(POP_FRONT _dirs _d)
    get_property(_targets DIRECTORY "${_d}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      q7_pch_target(${_t})
    endforeach()
    get_property(_sub DIRECTORY "${_d}" PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
  endwhile()
endfunction()
