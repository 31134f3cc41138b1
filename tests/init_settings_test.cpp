// The copies of the start-up settings held to their home, the module's
// init_settings (power/init_settings.h): the tests' oracle
// (tests/support/start_up_settings.txt), kept apart on purpose so that a
// change to the module shows in its traces, and the table a device maker
// reads in docs/device-build.md.
#include "power/init_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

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

// Cells of a markdown table row, each trimmed; none for a line that is no row.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    if (line.empty() || line[0] != '|') {
        return out;
    }
    std::size_t start = 1;
    for (std::size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
        std::string cell = line.substr(start, bar - start);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        out.push_back(cell);
        start = bar + 1;
    }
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

// The table under the header "| node | written, in order |": each row a
// node and its values, "`0\0`, `2\0`", in the module's order.
std::vector<Setting> docs_table(const char* path) {
    std::vector<Setting> out;
    std::ifstream in(path);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> row = cells(line);
        if (!inside) {
            inside = row == std::vector<std::string>{"node", "written, in order"};
            continue;
        }
        if (row.empty()) {
            break;
        }
        if (row.size() != 2 || row[0].rfind("---", 0) == 0) {
            continue;
        }
        std::string node = row[0];
        if (node.size() > 2 && node.front() == '`' && node.back() == '`') {
            node = node.substr(1, node.size() - 2);
        }
        for (std::size_t start = 0; start <= row[1].size();) {
            const std::size_t comma = std::min(row[1].find(", ", start), row[1].size());
            out.push_back({node, value_of(row[1].substr(start, comma - start))});
            start = comma + 2;
        }
    }
    return out;
}

TEST(InitSettingsTest, TheTestsOracleIsTheModulesTable) { EXPECT_EQ(start_up::settings(), home()); }

TEST(InitSettingsTest, TheDeviceBuildDocsTableIsTheModulesTable) {
    const std::vector<Setting> docs = docs_table(POWER_DEVICE_BUILD_DOC);
    ASSERT_FALSE(docs.empty()) << "no \"| node | written, in order |\" table in " << POWER_DEVICE_BUILD_DOC;
    EXPECT_EQ(docs, home()) << "in " << POWER_DEVICE_BUILD_DOC;
}

}  // namespace
