// SPDX-License-Identifier: Apache-2.0
// The module's program as powerhost starts it: found beside powerhost or
// where an install puts it, in a process that holds nothing of powerhost's,
// with every signal at its default, sandbox or none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"

using namespace powerhost_test;

namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> kWithAndWithoutSandbox = {{}, {"--sandbox=never"}};

TEST(ModuleProgramTest, WhatTheModuleExecutesHoldsOnlyTheStandardStreams) {
    // The doorbell, the report stream's memory and the settings stay with
    // the module's process: a program it executes lists its 0, 1 and 2, and
    // the folder it lists.
    for (const auto& options : kWithAndWithoutSandbox) {
        const HostRun run = run_hostile({"hint 67"}, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        auto at = std::find(lines.begin(), lines.end(), "descriptors:");
        ASSERT_NE(at, lines.end()) << run.out;
        std::set<std::string> listed;
        for (++at; at != lines.end() && *at != "end of descriptors"; ++at) {
            listed.insert(*at);
        }
        EXPECT_EQ(listed, (std::set<std::string>{"0", "1", "2", "3"}))
            << (options.empty() ? "sandboxed" : "not");
    }
}

TEST(ModuleProgramTest, ARealTimeSignalEndsTheModulesProcess) {
    // Its default ends a process: not blocked as powerhost's process blocks
    // it while it starts this one, nor ignored.
    for (const auto& options : kWithAndWithoutSandbox) {
        const HostRun run = run_hostile({"hint 66"}, options);
        EXPECT_EQ(run.exit_code, 5) << run.err;
        EXPECT_EQ(run.err.rfind("powerhost: the module crashed in hint 66  [-e 1]: signal " +
                                    std::to_string(SIGRTMIN + 1) + " (",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(run.out.find("ran on after SIGRTMIN+1"), std::string::npos) << run.out;
    }
}

// A copy of powerhost, with the module's program where `where` puts it
// (relative to powerhost's folder), or nowhere.
std::string placed_powerhost(const std::string& name, const std::string& where) {
    const fs::path root = scratch_folder(name);
    fs::create_directories(root / "bin");
    fs::copy_file(POWERHOST_PATH, root / "bin/powerhost");
    if (!where.empty()) {
        const fs::path program = root / "bin" / where / "powerhost-module";
        fs::create_directories(program.parent_path());
        fs::copy_file(fs::path(POWERHOST_PATH).parent_path() / "powerhost-module", program);
    }
    return (root / "bin/powerhost").string();
}

TEST(ModuleProgramTest, FoundBesidePowerhostOrWhereAnInstallPutsIt) {
    for (const char* where : {".", "../lib/powerhost"}) {
        const std::string powerhost = placed_powerhost("placed", where);
        RunSetup setup;
        setup.args = {"--simulate", module_path(), "-e", "boost 1"};
        setup.program = powerhost;
        const HostRun run = run_powerhost(setup);
        EXPECT_EQ(run.exit_code, 0) << where << ": " << run.err;
    }
    RunSetup setup;
    setup.args = {"--simulate", module_path()};
    setup.program = placed_powerhost("alone", "");
    const HostRun run = run_powerhost(setup);
    const std::string& alone = setup.program;
    const std::string folder = fs::path(alone).parent_path().string() + "/";
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "powerhost: cannot find the module's program: no powerhost-module in " + folder +
                           " or " + folder + "../lib/powerhost\n");
}

TEST(ModuleProgramTest, RefusesToRunOnItsOwn) {
    RunSetup setup;
    setup.program = (fs::path(POWERHOST_PATH).parent_path() / "powerhost-module").string();
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(
        run.err,
        "powerhost-module: powerhost starts this program for the module's process; it is not run on its "
        "own\n");
}

}  // namespace
