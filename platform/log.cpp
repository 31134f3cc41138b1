// SPDX-License-Identifier: Apache-2.0
#include "platform/log.h"

int8_t log_mask = INT8_MIN;
