# SPDX-License-Identifier: Apache-2.0
# The little of an API-24 tree's build system that Android.mk meets: my-dir,
# CLEAR_VARS and BUILD_SHARED_LIBRARY, whose stand-in prints the module's
# LOCAL_ variables for scripts/device-build/compile.sh. Run from the tree's
# top, as the tree's make is:
#   make -s -f scripts/device-build/tree/build.mk ANDROID_MK=path/to/Android.mk
#   make -s -f scripts/device-build/tree/build.mk tree-std    (the level alone)
stub := $(dir $(lastword $(MAKEFILE_LIST)))

# What the tree's binary.mk puts in front of every module's LOCAL_CPPFLAGS:
# gnu++14 for the modules clang 3.8 builds, gnu++11 for those of
# LOCAL_CLANG := false, which GCC 4.9 builds.
TREE_CPP_STD := gnu++14
TREE_GCC_CPP_STD := gnu++11

# The folder of the makefile that calls it.
my-dir = $(patsubst %/,%,$(dir $(lastword $(MAKEFILE_LIST))))
CLEAR_VARS := $(stub)clear-vars.mk
BUILD_SHARED_LIBRARY := $(stub)shared-library.mk

.PHONY: modules tree-std
modules: ; @:
tree-std: ; @echo $(TREE_CPP_STD)

ifdef ANDROID_MK
include $(ANDROID_MK)
endif
