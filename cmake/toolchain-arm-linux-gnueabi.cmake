# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (armv7-a, softfp) cross build with Debian's arm-linux-gnueabi
# toolchain; tests run under qemu-arm. Prepare with scripts/arm-deps.sh.
#
#   cmake -S . -B build-arm \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabi.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
# gnueabi, not gnueabihf: qemu-arm crashes in dynamically linked hf programs
# that fork or start threads.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(ARM_ABI_FLAGS "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16 -mthumb")
# -Wno-psabi: silences notes about an ABI change in GCC 7.1 that cannot
# matter here (everything is built by this one compiler).
set(CMAKE_C_FLAGS_INIT "${ARM_ABI_FLAGS} -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "${ARM_ABI_FLAGS} -Wno-psabi")

set(ARM_SYSROOT /usr/arm-linux-gnueabi)

# Where scripts/arm-deps.sh unpacked the armel log and benchmark libraries.
set(ANDROID_LOG_ROOT "${CMAKE_BINARY_DIR}/armel-root" CACHE PATH
    "Folder holding the unpacked armel liblog and libbenchmark packages")

set(CMAKE_FIND_ROOT_PATH ${ARM_SYSROOT} ${ANDROID_LOG_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The guest loader does not search armel-root (liblog.so.0 is in an "android"
# subfolder), so point it there for everything run through the emulator:
# ctest, gtest discovery. The other two folders matter only if arm-deps.sh
# had to fetch armel libstdc++/libgcc_s.
set(_armel_lib "${ANDROID_LOG_ROOT}/usr/lib/arm-linux-gnueabi")
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-arm -L ${ARM_SYSROOT}
    -E "LD_LIBRARY_PATH=${_armel_lib}/android:${_armel_lib}:${ANDROID_LOG_ROOT}/lib/arm-linux-gnueabi")
unset(_armel_lib)
