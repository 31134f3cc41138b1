# SPDX-License-Identifier: Apache-2.0
# Hardening of the shipped module: full RELRO with immediate binding, stack
# protector, FORTIFY, non-executable stack, position independent code.
function(power_hardening target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE
    -fstack-protector-strong
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  target_link_options(${target} PRIVATE
    LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack LINKER:-z,defs LINKER:--as-needed)
endfunction()
