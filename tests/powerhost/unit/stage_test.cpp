// SPDX-License-Identifier: Apache-2.0
// The stages' places held to the bound docs/powerhost.md gives --timeout: a
// run of N events, the implicit init counted as one, has at most 2N + 7
// stages, 2N + 6 of them from loading on. Each place gets one limit at most,
// however the module forges its stages, so the places are what is counted.
#include "tools/powerhost/stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using powerhost::kImplicitInit;
using powerhost::kNoEventYet;
using powerhost::Stage;
using powerhost::stage_place;

constexpr Stage kStages[] = {Stage::starting,     Stage::loading,      Stage::symbols,
                             Stage::record_check, Stage::record_print, Stage::event,
                             Stage::idle,         Stage::unloading,    Stage::exiting};

// K of the docs' "PHRASE 2N + K".
int docs_constant(const std::string& phrase) {
    std::ifstream in(std::filesystem::path(POWER_SOURCE_DIR) / "docs/powerhost.md");
    std::stringstream text;
    text << in.rdbuf();
    // Lines wrap anywhere: the words are matched with single spaces.
    std::string doc = text.str();
    std::replace(doc.begin(), doc.end(), '\n', ' ');
    const std::string lead = phrase + " 2N + ";
    const std::size_t at = doc.find(lead);
    if (at == std::string::npos) {
        ADD_FAILURE() << "docs/powerhost.md has no \"" << lead << "\"";
        return -1;
    }
    return std::stoi(doc.substr(at + lead.size()));
}

// Every event number a stage frame may name: each line's, the ones past the
// script, the implicit init's, none yet's, and the largest below them.
std::vector<std::uint32_t> event_numbers(std::size_t lines) {
    std::vector<std::uint32_t> numbers = {kImplicitInit, kNoEventYet, kNoEventYet - 1, 1000};
    for (std::uint32_t event = 0; event < lines + 3; ++event) {
        numbers.push_back(event);
    }
    return numbers;
}

// The places of `stages` this run has, over every event number.
std::set<std::uint64_t> places(const std::vector<Stage>& stages, std::size_t lines, bool implicit_init) {
    std::set<std::uint64_t> found;
    for (const Stage stage : stages) {
        for (const std::uint32_t event : event_numbers(lines)) {
            if (const auto place = stage_place(stage, event, lines, implicit_init)) {
                found.insert(*place);
            }
        }
    }
    return found;
}

TEST(StagePlaceTest, ARunHasAtMostTheStagesTheDocsCount) {
    const int most = docs_constant("has at most");
    const int from_loading = docs_constant("can stretch");
    // A run whose record was printed goes through every stage but unloading,
    // which the supervisor refuses once the record was printed; a refused
    // record through the first four, unloading and the end.
    const std::vector<Stage> printed = {Stage::starting,     Stage::loading,      Stage::symbols,
                                        Stage::record_check, Stage::record_print, Stage::event,
                                        Stage::idle,         Stage::exiting};
    const std::vector<Stage> refused = {Stage::starting,     Stage::loading,   Stage::symbols,
                                        Stage::record_check, Stage::unloading, Stage::exiting};
    for (std::size_t lines = 0; lines < 5; ++lines) {
        for (const bool implicit_init : {false, true}) {
            const auto n = static_cast<int>(lines + (implicit_init ? 1 : 0));
            const std::set<std::uint64_t> run = places(printed, lines, implicit_init);
            EXPECT_EQ(run.size(), static_cast<std::size_t>(2 * n + most))
                << lines << " lines, " << (implicit_init ? "with" : "without") << " the implicit init";
            // The module's code runs from loading on: all but starting.
            std::vector<Stage> loaded(printed.begin() + 1, printed.end());
            EXPECT_EQ(places(loaded, lines, implicit_init).size(),
                      static_cast<std::size_t>(2 * n + from_loading))
                << lines << " lines, " << (implicit_init ? "with" : "without") << " the implicit init";
            EXPECT_LE(places(refused, lines, implicit_init).size(), run.size());
            // And every stage of either run has a place of its own.
            EXPECT_EQ(places(std::vector<Stage>(std::begin(kStages), std::end(kStages)), lines, implicit_init)
                          .size(),
                      run.size() + 1);
        }
    }
}

}  // namespace
