// SPDX-License-Identifier: Apache-2.0
// The table of the start-up settings that a device maker reads in
// docs/device-build.md, held to their home, the module's init_settings
// (power/init_settings.h). The tests' own copy
// (tests/support/start_up_settings.txt) is held to the built module by the
// start-up traces (StartupTest): a row that differs fails there.
#include "power/init_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/docs_table.h"
#include "tests/support/start_up_settings.h"

namespace start_up {

bool operator==(const Setting& a, const Setting& b) { return a.path == b.path && a.value == b.value; }

std::ostream& operator<<(std::ostream& out, const Setting& s) {
    return out << s.path << " \"" << s.value << '"';
}

}  // namespace start_up

namespace {

using start_up::Setting;

std::vector<Setting> home() {
    std::vector<Setting> out;
    std::transform(std::begin(init_settings), std::end(init_settings), std::back_inserter(out),
                   [](const InitSetting& s) {
                       return Setting{s.path, s.value};
                   });
    return out;
}

// "`TEXT\0`" -> TEXT. Anything else is kept whole, so that it fails the
// comparison as written.
std::string value_of(std::string token) {
    if (token.size() >= 4 && token.front() == '`' && token.compare(token.size() - 3, 3, "\\0`") == 0) {
        return token.substr(1, token.size() - 4);
    }
    return token;
}

constexpr std::string_view kDoc = "docs/device-build.md";
constexpr std::string_view kHeading = "## What the module writes at start-up";

// Each row a node and its values, "`0\0`, `2\0`", in the module's order.
std::vector<Setting> docs_settings(const docs::Table& table) {
    std::vector<Setting> out;
    for (const docs::Row& row : table.rows) {
        const std::string node = docs::without_backticks(row[0]);
        for (std::size_t start = 0; start <= row[1].size();) {
            const std::size_t comma = std::min(row[1].find(", ", start), row[1].size());
            out.push_back({node, value_of(row[1].substr(start, comma - start))});
            start = comma + 2;
        }
    }
    return out;
}

TEST(InitSettingsTest, TheDeviceBuildDocsTableIsTheModulesTable) {
    const docs::Table table = docs::table(kDoc, kHeading);
    ASSERT_EQ(table.header, (docs::Row{"node", "written, in order"})) << "in " << kDoc;
    EXPECT_EQ(docs_settings(table), home()) << "in " << kDoc;
}

}  // namespace
