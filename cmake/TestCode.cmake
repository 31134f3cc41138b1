# SPDX-License-Identifier: Apache-2.0
# How the tests' own code is compiled. What the tests exercise, the module,
# the simulated device and powerhost, is compiled the same either way.
#
# POWER_TESTS_AT_O0: the tests' own code unoptimised, for builds that are
# there for their checks rather than their speed (the sanitizer and clang
# builds of the project's scripts). Most of their compile time is test code,
# and little of their run time.
option(POWER_TESTS_AT_O0 "Compile the tests' own code at -O0 (the module, sim/ and powerhost keep the build type's flags)" OFF)

# power_test_code(TARGET [OPTIMISED]): TARGET is test code. OPTIMISED keeps
# it at the build type's level even with POWER_TESTS_AT_O0, for a program
# whose tests run long.
function(power_test_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OPTIMISED" "" "")
  if(POWER_TESTS_AT_O0 AND NOT arg_OPTIMISED)
    # After the build type's -O2: the last -O wins.
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()
