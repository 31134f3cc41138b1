// SPDX-License-Identifier: Apache-2.0
// The fixed settings power_init applies at start-up, in its order: the node,
// then the text written to it with its terminating NUL. The one home of the
// table; the start-up benchmark floor reads it too.
#ifndef POWER_INIT_SETTINGS_H
#define POWER_INIT_SETTINGS_H

#include "platform/nodes.h"

struct InitSetting {
    const char* path;
    const char* value;
};

// Only the start-up source of the module includes this, so the array stands
// once in the built file.
constexpr InitSetting init_settings[] = {
    {kLaunchEventNode, "0"},     {kMediaModeNode, ""},        {kBigPerfLevelNode, "0"},
    {kBigPerfLevelNode, "2"},    {kBigPerfLevelNode, "4"},    {kBigPerfLevelNode, "6"},
    {kBigPerfLevelNode, "8"},    {kLittlePerfLevelNode, "0"}, {kLittlePerfLevelNode, "2"},
    {kLittlePerfLevelNode, "4"}, {kLittlePerfLevelNode, "6"}, {kLittlePerfLevelNode, "8"},
};

#endif
