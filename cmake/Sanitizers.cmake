# SPDX-License-Identifier: Apache-2.0
# Sanitizer builds (POWER_SANITIZE=address,undefined or thread) for every
# target of the project.
#
# Included before the subdirectories, so the flags reach the compile and link
# of every target defined after it, the module included: its own loads and
# stores must be instrumented too, and a shared object built with gcc then
# names the sanitizer runtime among its needed libraries. No recovery: the
# first report ends the program with a failure.
#
# Build with gcc: clang puts its runtimes into programs only, and the module,
# linked with -z defs, then cannot be linked.
set(POWER_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")

if(POWER_SANITIZE)
  set(_power_sanitize_flags
    -fsanitize=${POWER_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_power_sanitize_flags})
  add_link_options(${_power_sanitize_flags})
  unset(_power_sanitize_flags)
endif()
