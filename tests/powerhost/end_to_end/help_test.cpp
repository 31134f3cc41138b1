// SPDX-License-Identifier: Apache-2.0
// --help, powerhost(1) and docs/powerhost.md say the same: every option that
// --help names is one the parser takes, the man page lists the same options
// and exit codes with the same words, and the docs' tables name the same.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/docs_table.h"

using namespace powerhost_test;

namespace {

struct HelpEntry {
    std::string names;  // "-e, --event EVENT"
    std::string text;   // the help, its lines joined
    bool operator==(const HelpEntry&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const HelpEntry& e) {
        return os << e.names << ": " << e.text;
    }
};

std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string help_text() { return run_powerhost({"--help"}).out; }

// The option lines of --help: names, two spaces or more, the help; then
// lines indented by 24 that go on with it.
std::vector<HelpEntry> help_options() {
    std::vector<HelpEntry> entries;
    for (const std::string& line : lines_of(help_text())) {
        if (line.rfind(std::string(24, ' '), 0) == 0 && !entries.empty()) {
            entries.back().text += ' ';
            entries.back().text += trimmed(line);
        } else if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0) {
            const std::string body = trimmed(line);
            const auto gap = body.find("  ");
            entries.push_back(
                {body.substr(0, gap), gap == std::string::npos ? "" : trimmed(body.substr(gap))});
        } else if (!entries.empty() && line.empty()) {
            break;
        }
    }
    return entries;
}

// "    3  the module did not load, ..." under "Exit codes:"
std::map<int, std::string> help_exit_codes() {
    std::map<int, std::string> codes;
    bool in_codes = false;
    for (const std::string& line : lines_of(help_text())) {
        if (line == "Exit codes:") {
            in_codes = true;
        } else if (in_codes && line.size() > 7) {
            codes[std::stoi(line)] = line.substr(7);
        }
    }
    return codes;
}

// roff's markup taken off: fonts, escaped minus and backslash, zero-width marks.
std::string plain(std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\fB", ""},
                                   {"\\fI", ""},
                                   {"\\fR", ""},
                                   {"\\-", "-"},
                                   {"\\e", "\\"},
                                   {"\\&", ""}}) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// The ".TP" entries of one section of the man page: the tag line, then the text.
std::vector<HelpEntry> man_section(const std::string& section) {
    std::vector<HelpEntry> entries;
    const std::vector<std::string> lines = lines_of(file_contents(POWERHOST_MAN_PAGE));
    bool in_section = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) {
            in_section = lines[i] == ".SH " + section;
        } else if (in_section && lines[i] == ".TP" && i + 2 < lines.size()) {
            entries.push_back({plain(lines[i + 1]), plain(lines[i + 2])});
        }
    }
    return entries;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The long name and the argument of "-e, --event EVENT".
std::pair<std::string, std::string> long_name_and_argument(const std::string& names) {
    const std::vector<std::string> words = words_of(names);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].rfind("--", 0) == 0) {
            return {words[i], i + 1 < words.size() ? words[i + 1] : ""};
        }
    }
    return {};
}

// The options a text names: "--missing", "--refusing (or --failing)," ...
std::vector<std::string> options_named_in(const std::string& text) {
    std::vector<std::string> options;
    for (std::string word : words_of(text)) {
        word.erase(word.find_last_not_of(",)") + 1);
        word.erase(0, word.find_first_not_of('('));
        if (word.rfind("--", 0) == 0) {
            options.push_back(word);
        }
    }
    return options;
}

// A value each argument can take here.
std::vector<std::string> with_value(const std::string& option, const std::string& argument) {
    if (argument == "EVENT") {
        return {option, "boost 1"};
    }
    if (argument == "FILE") {
        return {option, scratch_file("help_test." + option.substr(2), "fb_status present\n")};
    }
    if (argument == "NODE") {
        return {option, "fb_status"};
    }
    if (argument == "LEVEL") {
        return {option, "error"};
    }
    if (argument == "SECONDS") {
        return {option, "5"};
    }
    if (argument == "WHEN") {
        return {option, "auto"};
    }
    return {option};
}

TEST(HelpTest, EveryOptionItNamesIsOneTheParserTakes) {
    const std::vector<HelpEntry> entries = help_options();
    ASSERT_GT(entries.size(), 10u) << help_text();
    // The runs side by side: each option's own.
    std::vector<std::string> options;
    std::vector<std::unique_ptr<LiveRun>> runs;
    for (const HelpEntry& entry : entries) {
        const auto [name, argument] = long_name_and_argument(entry.names);
        ASSERT_FALSE(name.empty()) << entry;
        // One option a state, as the help lists them.
        const std::vector<std::string> named =
            name == "--STATE" ? options_named_in(entry.text) : std::vector<std::string>{name};
        ASSERT_FALSE(named.empty()) << entry;
        if (name == "--STATE") {
            EXPECT_GT(named.size(), 5u) << entry;
        }
        for (const std::string& option : named) {
            RunSetup setup;
            setup.args = with_value(option, argument);
            // --device-control is the one for a real device.
            if (option != "--device-control") {
                setup.args.insert(setup.args.begin(), "--simulate");
            }
            setup.args.insert(setup.args.end(), {module_path(), "-e", "interactive on"});
            options.push_back(option);
            runs.push_back(std::make_unique<LiveRun>(setup));
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const HostRun run = runs[i]->finish();
        EXPECT_EQ(run.exit_code, 0) << options[i] << ": " << run.err;
    }
}

// Whether a line of --help goes on with the one before it, rather than
// starting an entry of its own: the usage, an option, an exit code, a list.
bool goes_on(const std::string& before, const std::string& line) {
    const bool entry = line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0 ||
                       line.rfind("Events:", 0) == 0 || line.rfind("Nodes:", 0) == 0 ||
                       line.rfind("Exit codes:", 0) == 0 ||
                       std::isdigit(static_cast<unsigned char>(trimmed(line).front())) != 0;
    return !before.empty() && !trimmed(line).empty() && before.rfind("usage:", 0) != 0 && !entry;
}

// What wrapping carried over to the line: its first word, or for the
// events, its first "| FORM", which is kept whole.
std::string carried_over(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.rfind("| ", 0) == 0) {
        return text.substr(0, text.find(" | "));
    }
    return text.substr(0, text.find(' '));
}

TEST(HelpTest, WrapsAtEightyColumnsNotBefore) {
    const std::vector<std::string> lines = lines_of(help_text());
    ASSERT_GT(lines.size(), 10u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 80u) << "longer than 80 columns: " << lines[i];
        if (i + 1 < lines.size() && goes_on(lines[i], lines[i + 1])) {
            const std::string carried = carried_over(lines[i + 1]);
            EXPECT_GT(lines[i].size() + 1 + carried.size(), 80u)
                << "wrapped early: \"" << lines[i] << "\" has room for \"" << carried << '"';
        }
    }
}

TEST(HelpTest, TheManPageListsTheSameOptionsInTheSameWords) {
    EXPECT_EQ(man_section("OPTIONS"), help_options());
}

TEST(HelpTest, TheManPageListsTheSameExitCodes) {
    std::map<int, std::string> man;
    for (const HelpEntry& entry : man_section("EXIT STATUS")) {
        man[std::stoi(entry.names)] = entry.text;
    }
    EXPECT_EQ(man, help_exit_codes());
    EXPECT_GT(man.size(), 7u);
}

TEST(HelpTest, TheDocsTablesNameTheSameOptionsAndExitCodes) {
    // "| `-e`, `--event EVENT` | ..." and "| 3 | the module did not load ... | ..."
    const docs::Table options = docs::table("docs/powerhost.md", "# powerhost");
    ASSERT_EQ(options.header, (docs::Row{"option", "what it does"}));
    std::set<std::string> documented_options;
    for (const docs::Row& row : options.rows) {
        documented_options.insert(docs::without_backticks(row[0]));
    }
    const docs::Table codes = docs::table("docs/powerhost.md", "## Exit codes");
    ASSERT_EQ(codes.header, (docs::Row{"code", "meaning", "more"}));
    std::map<int, std::string> documented_codes;
    for (const docs::Row& row : codes.rows) {
        documented_codes[std::stoi(row[0])] = row[1];
    }
    std::set<std::string> helped_options;
    for (const HelpEntry& entry : help_options()) {
        helped_options.insert(entry.names);
    }
    EXPECT_EQ(documented_options, helped_options);
    EXPECT_EQ(documented_codes, help_exit_codes());
}

TEST(VersionTest, NamesTheProgramAndItsVersionAsTheManPageDoes) {
    const HostRun run = run_powerhost({"--version"});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.out.rfind("powerhost ", 0), 0u) << run.out;
    const std::string number = run.out.substr(10, run.out.size() - 11);
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_NE(number.find('.'), std::string::npos) << run.out;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << run.out;
    EXPECT_NE(file_contents(POWERHOST_MAN_PAGE).find(".TH POWERHOST 1 \"\" \"powerhost " + number + "\""),
              std::string::npos);
    EXPECT_EQ(run_powerhost({"--version=1"}).err,
              "powerhost: --version takes no value (powerhost --help tells more)\n");
}

}  // namespace
