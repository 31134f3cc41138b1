// SPDX-License-Identifier: Apache-2.0
// The init .rc a device installs beside the module hands the nodes to the
// power service's uid. It must name every node of platform/nodes.h, the
// paths' one home, and nothing else; and the built module must name no node
// beyond that header, so that the .rc covers whatever the module opens.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr char kNodePrefix[] = "/sys/";

std::string contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every string literal of the header that is a node path.
std::set<std::string> header_nodes(const std::string& text) {
    std::set<std::string> out;
    for (std::size_t open = text.find('"'); open != std::string::npos;) {
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos) {
            break;
        }
        std::string literal = text.substr(open + 1, close - open - 1);
        if (literal.rfind(kNodePrefix, 0) == 0) {
            out.insert(std::move(literal));
        }
        open = text.find('"', close + 1);
    }
    return out;
}

// Every NUL-terminated text in the built file that begins like a node path.
std::set<std::string> built_nodes(const std::string& bytes) {
    std::set<std::string> out;
    for (std::size_t at = bytes.find(kNodePrefix); at != std::string::npos;
         at = bytes.find(kNodePrefix, at + 1)) {
        out.insert(bytes.substr(at, bytes.find('\0', at) - at));
    }
    return out;
}

struct Handover {
    std::set<std::string> chowned;
    std::set<std::string> chmodded;
};

// The paths of the .rc's chown and chmod commands: each the command's last
// word. Comment lines and section lines are skipped.
Handover handover(const std::string& text) {
    Handover out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string command;
        std::string path;
        words >> command;
        for (std::string word; words >> word;) {
            path = word;
        }
        if (path.empty() || command[0] == '#') {
            continue;
        }
        if (command == "chown") {
            out.chowned.insert(path);
        } else if (command == "chmod") {
            out.chmodded.insert(path);
        }
    }
    return out;
}

// What of `want` is not in `have`.
std::set<std::string> missing(const std::set<std::string>& want, const std::set<std::string>& have) {
    std::set<std::string> out;
    for (const std::string& path : want) {
        if (have.count(path) == 0) {
            out.insert(path);
        }
    }
    return out;
}

const std::set<std::string>& nodes() {
    static const std::set<std::string> paths = header_nodes(contents(POWER_NODES_HEADER));
    return paths;
}

TEST(InitRcTest, HandsOverEveryNodeOfTheModuleAndNoOther) {
    ASSERT_FALSE(nodes().empty()) << "no node paths in " << POWER_NODES_HEADER;
    const Handover rc = handover(contents(POWER_INIT_RC));
    EXPECT_EQ(missing(nodes(), rc.chowned), std::set<std::string>{}) << "not chowned in " << POWER_INIT_RC;
    EXPECT_EQ(missing(nodes(), rc.chmodded), std::set<std::string>{}) << "not chmodded in " << POWER_INIT_RC;
    EXPECT_EQ(missing(rc.chowned, nodes()), std::set<std::string>{})
        << "chowned in " << POWER_INIT_RC << ", but not a node of " << POWER_NODES_HEADER;
    EXPECT_EQ(missing(rc.chmodded, nodes()), std::set<std::string>{})
        << "chmodded in " << POWER_INIT_RC << ", but not a node of " << POWER_NODES_HEADER;
}

TEST(InitRcTest, BuiltModuleNamesNoNodeBeyondTheHeader) {
    const std::set<std::string> built = built_nodes(contents(POWER_MODULE_PATH));
    ASSERT_FALSE(built.empty()) << "no node paths in " << POWER_MODULE_PATH;
    EXPECT_EQ(missing(built, nodes()), std::set<std::string>{})
        << "named by the module, but not in " << POWER_NODES_HEADER;
}

}  // namespace
