# SPDX-License-Identifier: Apache-2.0
# Imported target android::log for the platform log library.
#
# Found by name only, so the same code works with the NDK toolchain (liblog in
# its sysroot, <android/log.h> on the default include path), on a Debian host
# (android-liblog-dev: /usr/include/android, /usr/lib/<multiarch>/android) and
# in the ARM cross build (the same layout unpacked under ANDROID_LOG_ROOT).

if(TARGET android::log)
  return()
endif()

find_path(ANDROID_LOG_INCLUDE_DIR
  NAMES android/log.h
  PATH_SUFFIXES android
  DOC "Folder holding android/log.h")
find_library(ANDROID_LOG_LIBRARY
  NAMES log
  PATH_SUFFIXES android
  DOC "The platform log library (liblog)")
mark_as_advanced(ANDROID_LOG_INCLUDE_DIR ANDROID_LOG_LIBRARY)

if(NOT ANDROID_LOG_INCLUDE_DIR OR NOT ANDROID_LOG_LIBRARY)
  message(FATAL_ERROR
    "Platform log library not found "
    "(header: ${ANDROID_LOG_INCLUDE_DIR}, library: ${ANDROID_LOG_LIBRARY}).\n"
    "Host build: apt-get install android-liblog-dev.\n"
    "ARM build: run scripts/arm-deps.sh <build-dir>/armel-root, or set "
    "ANDROID_LOG_ROOT to where it unpacked the armel packages.")
endif()

add_library(android::log UNKNOWN IMPORTED)
set_target_properties(android::log PROPERTIES
  IMPORTED_LOCATION "${ANDROID_LOG_LIBRARY}")
# Leave the compiler's own include folders alone (NDK sysroot): re-adding them
# as -isystem would put them ahead of the C++ library's headers.
if(NOT ANDROID_LOG_INCLUDE_DIR IN_LIST CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES
   AND NOT ANDROID_LOG_INCLUDE_DIR IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  set_target_properties(android::log PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ANDROID_LOG_INCLUDE_DIR}")
endif()
