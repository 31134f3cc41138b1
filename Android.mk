# SPDX-License-Identifier: Apache-2.0
# power.ovra.so for a device tree of platform API level 24, built by the
# platform's own make. A later tree builds Android.bp instead; keep only one
# of the two in a tree (docs/device-build.md). The sources, include folders
# and libraries are those of power/CMakeLists.txt; scripts/check-device-build.sh
# fails when they disagree.
LOCAL_PATH := $(call my-dir)

include $(CLEAR_VARS)

LOCAL_MODULE := power.ovra
LOCAL_MODULE_RELATIVE_PATH := hw
LOCAL_MODULE_TAGS := optional
LOCAL_PROPRIETARY_MODULE := true
LOCAL_32_BIT_ONLY := true
# Installed into /vendor/etc/init: hands the nodes to the power service's uid.
LOCAL_INIT_RC := power.ovra.rc

LOCAL_SRC_FILES := \
    power/module.cpp \
    power/init.cpp \
    power/interactive.cpp \
    power/hint.cpp \
    platform/log.cpp

# The tree has the hardware headers and <android/log.h>; the maker's log
# library brings <ovralog/ovralog.h> with it.
LOCAL_C_INCLUDES := $(LOCAL_PATH)

LOCAL_SHARED_LIBRARIES := \
    liblog \
    libovralog

# No C++ runtime: the module uses nothing of it.
LOCAL_CXX_STL := none

# The warnings of cmake/Warnings.cmake, not as errors; the hardening of
# cmake/Hardening.cmake, most of which the platform applies anyway.
LOCAL_CFLAGS := \
    -Wall \
    -Wextra \
    -Wpedantic \
    -Wconversion \
    -Wsign-conversion \
    -Wshadow \
    -Wcast-qual \
    -Wformat=2 \
    -Wundef \
    -fvisibility=hidden \
    -fstack-protector-strong \
    -U_FORTIFY_SOURCE \
    -D_FORTIFY_SOURCE=2
# No -std=: the tree's own level holds, gnu++14 at API level 24, which the
# module keeps to (docs/device-build.md).
LOCAL_CPPFLAGS := \
    -fno-exceptions \
    -fno-rtti \
    -fno-threadsafe-statics \
    -fvisibility-inlines-hidden
LOCAL_LDFLAGS := \
    -Wl,-z,relro \
    -Wl,-z,now \
    -Wl,-z,noexecstack \
    -Wl,--version-script,$(LOCAL_PATH)/power/exports.map

include $(BUILD_SHARED_LIBRARY)
