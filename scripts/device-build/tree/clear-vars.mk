# SPDX-License-Identifier: Apache-2.0
# include $(CLEAR_VARS): every LOCAL_ variable but LOCAL_PATH empty again.
$(foreach v,$(filter-out LOCAL_PATH,$(filter LOCAL_%,$(.VARIABLES))),$(eval $(v) :=))
