# SPDX-License-Identifier: Apache-2.0
# include $(BUILD_SHARED_LIBRARY): prints the module instead of building it, a
# line MODULE, then the tree's levels and the module's LOCAL_ variables, one
# NAME=value a line.
$(info MODULE)
$(info TREE_CPP_STD=$(TREE_CPP_STD))
$(info TREE_GCC_CPP_STD=$(TREE_GCC_CPP_STD))
$(foreach v,$(sort $(filter LOCAL_%,$(.VARIABLES))),$(info $(v)=$(strip $($(v)))))
