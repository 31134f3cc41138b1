// SPDX-License-Identifier: Apache-2.0
// The map in docs/powerhost.md, held to the tree: every source file of
// powerhost and of the simulated device is named in its section, and every
// file a section names is there; powerhost's are under the process whose
// library of tools/powerhost/CMakeLists.txt links them, a header alone under
// the process of the files that include it. A file added, moved or renamed
// fails here until the map follows it. The paths of the adding-a-node
// checklist too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/docs_table.h"
#include "tests/support/param_name.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = POWER_SOURCE_DIR;

// The section's text, from its heading line to the next heading of its level.
std::string section(std::string_view heading) {
    std::ifstream in(kRoot / "docs/powerhost.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    std::string line = "\n";
    line += heading;
    line += '\n';
    const std::size_t start = doc.find(line);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = doc.find("\n## ", start + 1);
    return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The source files the text names in code spans, as paths in the tree: a
// bare name is one of `folder`'s.
// The text's code spans, `like this`, in order.
std::vector<std::string_view> code_spans(std::string_view text) {
    std::vector<std::string_view> spans;
    for (std::size_t open = text.find('`'); open != std::string_view::npos; open = text.find('`', open + 1)) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        spans.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return spans;
}

bool made_of(std::string_view span, std::string_view punctuation) {
    return !span.empty() && std::all_of(span.begin(), span.end(), [punctuation](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               punctuation.find(c) != std::string_view::npos;
    });
}

std::set<std::string> named_files(const std::string& text, const std::string& folder) {
    std::set<std::string> named;
    for (const std::string_view span : code_spans(text)) {
        if (made_of(span, "_./") &&
            (span.ends_with(".cpp") || span.ends_with(".h") || span.ends_with(".c"))) {
            std::string path;
            if (span.find('/') == std::string_view::npos) {
                path = folder;
                path += '/';
            }
            path += span;
            named.insert(path);
        }
    }
    return named;
}

// The folder's own sources (not its subfolders'): every .cpp, and each
// header without a .cpp beside it.
std::set<std::string> sources_of(const std::string& folder, const fs::path& root = kRoot) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
        const fs::path& path = entry.path();
        const bool source = path.extension() == ".cpp";
        const bool lone_header =
            path.extension() == ".h" && !fs::exists(fs::path(path).replace_extension(".cpp"));
        if (entry.is_regular_file() && (source || lone_header)) {
            files.insert(folder + "/" + path.filename().string());
        }
    }
    return files;
}

TEST(SourcesOfTest, EverySourceAndTheHeadersWithoutOne) {
    // A header beside its .cpp is the .cpp's; one alone is a file of its own.
    const fs::path root = fs::path(::testing::TempDir()) / ("docs_map_test." + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "folder/sub");
    for (const char* name : {"beside.cpp", "beside.h", "lone.h", "notes.md", "sub/below.cpp"}) {
        std::ofstream(root / "folder" / name) << "\n";
    }
    EXPECT_EQ(sources_of("folder", root), (std::set<std::string>{"folder/beside.cpp", "folder/lone.h"}));
    fs::remove_all(root);
}

struct MapSection {
    const char* name;
    const char* heading;
    const char* folder;
    friend std::ostream& operator<<(std::ostream& os, const MapSection& m) { return os << m.name; }
};

class DocsMapTest : public ::testing::TestWithParam<MapSection> {};

TEST_P(DocsMapTest, NamesEveryFileOfItsFolder) {
    const MapSection& map = GetParam();
    const std::string text = section(map.heading);
    ASSERT_FALSE(text.empty()) << "no \"" << map.heading << "\" in docs/powerhost.md";
    const std::set<std::string> named = named_files(text, map.folder);
    for (const std::string& file : sources_of(map.folder)) {
        EXPECT_TRUE(named.count(file)) << file << " is not on the map under \"" << map.heading << '"';
    }
}

TEST_P(DocsMapTest, NamesOnlyFilesThatAreThere) {
    const MapSection& map = GetParam();
    const std::string text = section(map.heading);
    ASSERT_FALSE(text.empty()) << "no \"" << map.heading << "\" in docs/powerhost.md";
    for (const std::string& file : named_files(text, map.folder)) {
        EXPECT_TRUE(fs::exists(kRoot / file))
            << "\"" << map.heading << "\" names " << file << ", which is not in the tree";
    }
}

// docs/adding-a-node.md sends a newcomer to files by their paths in the
// tree (`sim/device_table.h`, `tests/device_cases/*.case`, `power/`): each
// must be there, or the checklist leads nowhere after a move.
TEST(AddingANodeTest, NamesOnlyPathsThatAreThere) {
    std::ifstream in(kRoot / "docs/adding-a-node.md");
    ASSERT_TRUE(in) << "cannot read docs/adding-a-node.md";
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    // A path in the tree: folders from a lower-case letter, then perhaps a
    // file name, which may start with a *.
    const auto is_tree_path = [](std::string_view span) {
        const std::size_t last = span.rfind('/');
        return last != std::string_view::npos && std::islower(static_cast<unsigned char>(span[0])) != 0 &&
               made_of(span.substr(0, last), "_.-/") &&
               (last + 1 == span.size() || made_of(span.substr(last + 1), "_.*-"));
    };
    int paths = 0;
    for (const std::string_view span : code_spans(doc)) {
        if (!is_tree_path(span)) {
            continue;
        }
        ++paths;
        const fs::path path{std::string(span)};
        const std::string name = path.filename().string();
        if (name.rfind('*', 0) != 0) {
            EXPECT_TRUE(fs::exists(kRoot / path))
                << "docs/adding-a-node.md names " << path << ", which is not in the tree";
            continue;
        }
        // "folder/*.case": the folder holds such files.
        const std::string suffix = name.substr(1);
        bool found = false;
        if (fs::is_directory(kRoot / path.parent_path())) {
            for (const fs::directory_entry& entry : fs::directory_iterator(kRoot / path.parent_path())) {
                const std::string file = entry.path().filename().string();
                found = found || (file.size() >= suffix.size() &&
                                  file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0);
            }
        }
        EXPECT_TRUE(found) << "docs/adding-a-node.md names " << path << ", which matches nothing in the tree";
    }
    EXPECT_GT(paths, 0) << "no paths found in docs/adding-a-node.md";
}

// The process each target of tools/powerhost/CMakeLists.txt runs in, as the
// map's first column names it.
const std::map<std::string, std::string> kProcessOf = {{"powerhost_process", "powerhost's"},
                                                       {"powerhost", "powerhost's"},
                                                       {"module_process", "the module's"},
                                                       {"powerhost_module", "the module's"},
                                                       {"both_processes", "both"}};

// Each target of the file (add_library, add_executable) with its sources.
std::map<std::string, std::set<std::string>> cmake_targets(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        text += line.substr(0, line.find('#'));
        text += '\n';
    }
    std::map<std::string, std::set<std::string>> targets;
    for (const std::string_view command : {"add_library(", "add_executable("}) {
        for (std::size_t at = text.find(command); at != std::string::npos; at = text.find(command, at + 1)) {
            const std::size_t open = at + command.size();
            std::istringstream words(text.substr(open, text.find(')', open) - open));
            std::string name;
            words >> name;
            for (std::string word; words >> word;) {
                if (word.ends_with(".cpp")) {
                    targets[name].insert(word);
                }
            }
        }
    }
    return targets;
}

// The headers of tools/powerhost/ that the file includes itself.
std::set<std::string> own_includes(const fs::path& file) {
    std::ifstream in(file);
    const std::string_view prefix = "#include \"tools/powerhost/";
    std::set<std::string> headers;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            headers.insert(line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size()));
        }
    }
    return headers;
}

// A header runs where the sources that include it, directly or through other
// headers, are linked: in both processes once it reaches both.
std::map<std::string, std::string> processes_of_headers(const std::map<std::string, std::string>& linked_in) {
    std::map<std::string, std::set<std::string>> reached;  // a header's processes, "both" as its two
    for (const auto& [source, process] : linked_in) {
        const std::set<std::string> processes =
            process == "both" ? std::set<std::string>{"powerhost's", "the module's"} : std::set{process};
        std::vector<std::string> pending(1, source);
        std::set<std::string> seen;
        while (!pending.empty()) {
            const std::string file = pending.back();
            pending.pop_back();
            for (const std::string& header : own_includes(kRoot / "tools/powerhost" / file)) {
                if (seen.insert(header).second) {
                    reached[header].insert(processes.begin(), processes.end());
                    pending.push_back(header);
                }
            }
        }
    }
    std::map<std::string, std::string> process_of;
    for (const auto& [header, processes] : reached) {
        process_of[header] = processes.size() == 2 ? "both" : *processes.begin();
    }
    return process_of;
}

TEST(DocsMapTest, PutsEachFileUnderTheProcessThatLinksIt) {
    const std::map<std::string, std::set<std::string>> targets =
        cmake_targets(kRoot / "tools/powerhost/CMakeLists.txt");
    std::map<std::string, std::string> linked_in;  // a source's process
    for (const auto& [target, sources] : targets) {
        const auto process = kProcessOf.find(target);
        for (const std::string& source : sources) {
            if (process != kProcessOf.end()) {
                linked_in[source] = process->second;
            }
        }
    }
    const std::map<std::string, std::string> included_in = processes_of_headers(linked_in);
    for (const auto& [target, process] : kProcessOf) {
        EXPECT_TRUE(targets.count(target)) << "no target " << target << " in tools/powerhost/CMakeLists.txt";
    }
    const docs::Table map = docs::table("docs/powerhost.md", "## Inside powerhost");
    ASSERT_EQ(map.header, (docs::Row{"process", "files", "what they do there"}));
    std::string process;
    std::set<std::string> mapped;
    for (const docs::Row& row : map.rows) {
        process = row[0].empty() ? process : row[0];
        for (const std::string_view span : code_spans(row[1])) {
            const std::string file(span);
            if (file.ends_with(".h") &&
                !fs::exists(kRoot / "tools/powerhost" / (file.substr(0, file.size() - 2) + ".cpp"))) {
                const auto included = included_in.find(file);
                if (included == included_in.end()) {
                    ADD_FAILURE() << file << " is on the map under \"" << process
                                  << "\" but included by none of its libraries' files";
                } else {
                    EXPECT_EQ(included->second, process) << file << " is on the map under the wrong process";
                }
                continue;
            }
            if (!file.ends_with(".cpp")) {
                continue;  // a header beside its .cpp is the .cpp's
            }
            mapped.insert(file);
            const auto linked = linked_in.find(file);
            if (linked == linked_in.end()) {
                ADD_FAILURE() << file << " is on the map under \"" << process
                              << "\" but in none of its libraries";
            } else {
                EXPECT_EQ(linked->second, process) << file << " is on the map under the wrong process";
            }
        }
    }
    for (const auto& [file, where] : linked_in) {
        EXPECT_TRUE(mapped.count(file)) << file << " (" << where << ") has no row of the map's table";
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, DocsMapTest,
                         ::testing::Values(MapSection{"Powerhost", "## Inside powerhost", "tools/powerhost"},
                                           MapSection{"SimulatedDevice", "## Inside the simulated device",
                                                      "sim"}),
                         param_name);

}  // namespace
