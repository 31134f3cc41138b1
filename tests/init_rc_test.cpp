// SPDX-License-Identifier: Apache-2.0
// The init .rc a device installs beside the module hands the nodes to the
// power service's uid. It must name every node of platform/nodes.h, the
// paths' one home, and nothing else, each left writable by system and by
// nobody else; and the built module must name no node beyond that header,
// so that the .rc covers whatever the module opens.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// A node as the .rc leaves it: its owner and group, root's until a chown
// changes them, and its mode as written.
struct Handed {
    std::string owner = "root";
    std::string group = "root";
    std::string mode;  // empty: never chmodded
};

struct Handover {
    std::set<std::string> chowned;
    std::set<std::string> chmodded;
    std::map<std::string, Handed> nodes;
};

// The .rc's chown and chmod commands: `chown OWNER [GROUP] PATH`,
// `chmod MODE PATH`, the path the last word. Comment lines and section lines
// are skipped.
Handover handover(const std::string& text) {
    Handover out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        if (words.size() < 3 || words[0][0] == '#') {
            continue;
        }
        const std::string& path = words.back();
        Handed& node = out.nodes[path];
        if (words[0] == "chown") {
            out.chowned.insert(path);
            node.owner = words[1];
            node.group = words.size() > 3 ? words[2] : node.group;
        } else if (words[0] == "chmod") {
            out.chmodded.insert(path);
            node.mode = words[1];
        }
    }
    return out;
}

// Why the node's owners and mode are not what the power service needs:
// system writes, as the owner or through the group, and nobody else does.
std::string mode_fault(const Handed& node) {
    const bool octal = node.mode.size() >= 3 && node.mode.size() <= 4 &&
                       node.mode.find_first_not_of("01234567") == std::string::npos;
    if (!octal) {
        return "mode \"" + node.mode + "\" is not three or four octal digits";
    }
    const unsigned long mode = std::stoul(node.mode, nullptr, 8);
    if ((mode & 02) != 0) {
        return "mode " + node.mode + " lets every user write";
    }
    // The owner gets the owner's bits alone: the group's count only for the
    // group's other members.
    const bool system_writes =
        node.owner == "system" ? (mode & 0200) != 0 : node.group == "system" && (mode & 020) != 0;
    if (!system_writes) {
        return "mode " + node.mode + " gives system no write (owner " + node.owner + ", group " + node.group +
               ")";
    }
    return {};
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

TEST(InitRcTest, EveryNodeIsWritableBySystemAndByNobodyElse) {
    const Handover rc = handover(contents(POWER_INIT_RC));
    for (const std::string& path : nodes()) {
        const auto node = rc.nodes.find(path);
        ASSERT_NE(node, rc.nodes.end()) << path << " is not in " << POWER_INIT_RC;
        EXPECT_EQ(mode_fault(node->second), "") << path;
    }
}

TEST(InitRcTest, BuiltModuleNamesNoNodeBeyondTheHeader) {
    const std::set<std::string> built = built_nodes(contents(POWER_MODULE_PATH));
    ASSERT_FALSE(built.empty()) << "no node paths in " << POWER_MODULE_PATH;
    EXPECT_EQ(missing(built, nodes()), std::set<std::string>{})
        << "named by the module, but not in " << POWER_NODES_HEADER;
}

}  // namespace
