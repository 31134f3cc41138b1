# Warnings are errors for the project's own code, on g++ and clang alike.
function(power_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wcast-qual -Wformat=2 -Wundef
    $<$<BOOL:${POWER_WERROR}>:-Werror>)
endfunction()
