# SPDX-License-Identifier: Apache-2.0
# The project's own code is warning-free on g++ and clang alike; with
# POWER_WERROR (the project's own scripts and CI) warnings are errors.
function(power_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wcast-qual -Wformat=2 -Wundef
    $<$<BOOL:${POWER_WERROR}>:-Werror>)
endfunction()
