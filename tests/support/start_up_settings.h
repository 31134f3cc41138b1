// SPDX-License-Identifier: Apache-2.0
// The module's start-up settings as the tests expect them, read from
// tests/support/start_up_settings.txt, the table the device cases use too
// (held to the built module by the start-up traces, StartupTest), and the
// trace lines of all of its rows.
#ifndef TESTS_SUPPORT_START_UP_SETTINGS_H
#define TESTS_SUPPORT_START_UP_SETTINGS_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/trace_lines.h"

namespace start_up {

struct Setting {
    std::string path;
    std::string value;
};

// In the order the module applies them. A table that cannot be read fails
// each test that asks for it.
const std::vector<Setting>& settings();

// Before its settings, start-up makes one existence test (which touch-boost
// path) and opens the nodes it keeps open; then each setting is an open, a
// write and a close.
inline constexpr std::size_t kKeptNodes = 3;

// The start-up's file calls on a device where every node opens.
std::size_t file_calls();

// The start-up's opens, on any device.
std::size_t opens();

// A row's lines by the fate of its node: lines::row, row_missing, ...
using RowLines = lines::Trace (*)(std::string_view path, std::string_view value);

// The lines of every row, in order: each row takes the fate `fates` gives
// its node, and `usual` where it names none.
lines::Trace rows(const std::map<std::string_view, RowLines>& fates = {}, RowLines usual = lines::row);

}  // namespace start_up

#endif
