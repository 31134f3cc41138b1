// SPDX-License-Identifier: Apache-2.0
#include "tests/support/start_up_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace start_up {
namespace {

struct Table {
    std::vector<Setting> settings;
    std::string error;  // empty when the table was read
};

// Lines "PATH [VALUE]"; "#" starts a comment line.
Table read_table(const char* path) {
    // Any error ends up in the table instead of being reported here, so that settings() can report
    // it again for each caller.
    Table table;
    std::ifstream in(path);
    if (!in) {
        table.error = std::string("cannot read ") + path;
        return table;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t space = line.find(' ');
        // Without a space, substr takes the whole line as the path and the value is empty: "/a 1"
        // gives "/a" and "1", "/a" gives "/a" and "".
        Setting setting{line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)};
        // A line that starts with a space has an empty path, and a second space lands in the
        // value; both are refused.
        if (setting.path.empty() || setting.value.find(' ') != std::string::npos) {
            table.error = std::string(path) + ":" + std::to_string(number) + ": expected \"PATH [VALUE]\"";
            return table;
        }
        table.settings.push_back(std::move(setting));
    }
    if (table.settings.empty()) {
        table.error = std::string(path) + ": no settings";
    }
    return table;
}

}  // namespace

const std::vector<Setting>& settings() {
    // Read once per process, while the failure below is added on every call.
    static const Table table = read_table(POWER_START_UP_SETTINGS);
    if (!table.error.empty()) {
        ADD_FAILURE() << table.error;
    }
    return table.settings;
}

std::size_t file_calls() { return 1 + kKeptNodes + 3 * settings().size(); }

std::size_t opens() { return kKeptNodes + settings().size(); }

lines::Trace rows(const std::map<std::string_view, RowLines>& fates, RowLines usual) {
    lines::Trace out;
    for (const Setting& setting : settings()) {
        const auto fate = fates.find(setting.path);
        // The fate is a function that makes the row's lines; rows with the same path share it.
        const lines::Trace row = (fate != fates.end() ? fate->second : usual)(setting.path, setting.value);
        out.insert(out.end(), row.begin(), row.end());
    }
    // A misspelt path in fates would otherwise go unnoticed, its row quietly taking the usual
    // fate.
    for (const auto& [path, fate] : fates) {
        const bool known = std::any_of(settings().begin(), settings().end(),
                                       [path = path](const Setting& s) { return s.path == path; });
        EXPECT_TRUE(known) << path << " is not a start-up setting's node";
    }
    return out;
}

}  // namespace start_up
