# SPDX-License-Identifier: Apache-2.0
# Imported target seccomp::seccomp for libseccomp, with which powerhost
# writes the system call filter of the module's sandbox. Found by name: a
# Debian host (libseccomp-dev) and the ARM cross build (the armel package
# unpacked under the toolchain's find root) alike.

if(TARGET seccomp::seccomp)
  return()
endif()

find_path(SECCOMP_INCLUDE_DIR NAMES seccomp.h DOC "Folder holding seccomp.h")
find_library(SECCOMP_LIBRARY NAMES seccomp DOC "libseccomp")
mark_as_advanced(SECCOMP_INCLUDE_DIR SECCOMP_LIBRARY)

if(NOT SECCOMP_INCLUDE_DIR OR NOT SECCOMP_LIBRARY)
  message(FATAL_ERROR
    "libseccomp not found (header: ${SECCOMP_INCLUDE_DIR}, library: ${SECCOMP_LIBRARY}).\n"
    "Host build: apt-get install libseccomp-dev (scripts/setup.sh build).\n"
    "ARM build: run scripts/arm-deps.sh <build-dir>/armel-root.")
endif()

add_library(seccomp::seccomp UNKNOWN IMPORTED)
set_target_properties(seccomp::seccomp PROPERTIES IMPORTED_LOCATION "${SECCOMP_LIBRARY}")
if(NOT SECCOMP_INCLUDE_DIR IN_LIST CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES
   AND NOT SECCOMP_INCLUDE_DIR IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  set_target_properties(seccomp::seccomp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${SECCOMP_INCLUDE_DIR}")
endif()
