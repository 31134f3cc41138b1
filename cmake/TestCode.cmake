# SPDX-License-Identifier: Apache-2.0
# How the tests' own code is compiled. What the tests exercise, the module,
# the simulated device and powerhost, is compiled the same either way.
#
# POWER_TESTS_AT_O0: the tests' own code unoptimised, for builds that are
# there for their checks rather than their speed (the sanitizer and clang
# builds of the project's scripts). Most of their compile time is test code,
# and little of their run time.
#
# POWER_UNITY_TESTS: each test program compiled from a few unity sources
# (CMake's UNITY_BUILD), so that googletest's headers are compiled once per
# batch instead of once per file. A build whose compilation database feeds
# the analysers turns it off: there unity sources would stand in for the
# files.
option(POWER_TESTS_AT_O0 "Compile the tests' own code at -O0 (the module, sim/ and powerhost keep the build type's flags)" OFF)
option(POWER_UNITY_TESTS "Build each test program from unity sources" ON)

# power_test_code(TARGET [OPTIMISED] [UNITY]): TARGET is test code. OPTIMISED
# keeps it at the build type's level even with POWER_TESTS_AT_O0, for a
# program whose tests run long; UNITY, for a program, batches its sources.
function(power_test_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OPTIMISED;UNITY" "" "")
  if(POWER_TESTS_AT_O0 AND NOT arg_OPTIMISED)
    # After the build type's -O2: the last -O wins.
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(POWER_UNITY_TESTS AND arg_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()
