// SPDX-License-Identifier: Apache-2.0
// Device profiles: which nodes the simulated device has and how they behave,
// given as options or as a profile file, seen in the module's log lines, the
// trace and the node table.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

// Gives the simulated device different sets of missing or misbehaving nodes and checks how the
// module copes. Each parameterized case adds its device options to the same three events (init,
// interactive off, boost 7), then requires some lines in order and forbids others, across the log,
// the trace and the node table. The two helpers above the cases build the expected log lines and
// the escaped boost bytes. The profile file tests then show that a file, standard input and
// options describe the same device, and that a bad line stops the run.
std::string log_line(char priority, const std::string& text) {
    return std::string("MM-DD HH:MM:SS.mmm   PID   TID ") + priority + " TAVIK PowerHAL: " + text;
}

// A boost's 30 bytes as the trace escapes them: the value, a newline, zeros.
std::string boost_bytes(const std::string& value) {
    // The escaped newline is two characters here but one byte in the write, so the loop counts
    // bytes from value.size() + 1 instead of using the string's length. For "7" it runs from 2 to
    // 29 and adds 28 zeros: 1 + 1 + 28 = 30. The value itself must hold only characters that the
    // trace does not escape.
    std::string bytes = value + "\\n";
    for (std::size_t i = value.size() + 1; i < 30; ++i) {
        bytes += "\\0";
    }
    return bytes;
}

struct ProfileCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> expected;    // in this order, as unnumbered() shows them
    std::vector<std::string> unexpected;  // nowhere
    // Keeps googletest's failure report to the case's name instead of the struct's bytes.
    friend std::ostream& operator<<(std::ostream& os, const ProfileCase& c) { return os << c.name; }
};

class DeviceProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(DeviceProfileTest, ShowsInLogTraceAndNodes) {
    std::vector<std::string> args = {"--simulate", "--fixed-stamps"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    // The events are the same for each case and keep their numbers whatever the options are, which
    // is why the expected lines can name the boost as "[-e 3]" and the interactive event as "[-e
    // 2]".
    args.insert(args.end(), {module_path(), "-e", "init", "-e", "interactive off", "-e", "boost 7"});
    const HostRun run = run_powerhost(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(unnumbered(run.out), GetParam().expected)) << run.out;
    // These are searched in the output as printed and match any part of a line, so a bare "Error"
    // forbids each log line that holds the word.
    for (const std::string& line : GetParam().unexpected) {
        EXPECT_EQ(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

const std::string kBoost7 = boost_bytes("7");

// The module tries the hotplug path when access finds no touch_boost; --missing touch_boost alone
// does not make that path present, so both fail. A refusing node does not stop the others: the
// boost still reaches the long-duration node, and the little cluster still ends with "8" and a
// zero byte. A short write is no error to the module: of 30 bytes 29 are kept, and since a zero is
// escaped as two characters, the expected text drops the last two. A handle of 0 is neither
// written to nor logged as a failed open.
INSTANTIATE_TEST_SUITE_P(
    Profiles, DeviceProfileTest,
    ::testing::Values(
        ProfileCase{"Hotplug",
                    {"--hotplug"},
                    {simulated_device_line(0, "1 missing"),
                     "access /sys/power/loadsteer/touch_boost F_OK -> -1 ENOENT",
                     "open /sys/power/loadsteer/hotplug/touch_boost O_WRONLY -> fd",
                     "write /sys/power/loadsteer/hotplug/touch_boost \"" + kBoost7 + "\" 30 -> 30",
                     "write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost7 + "\" 30 -> 30",
                     "/sys/power/loadsteer/touch_boost missing 0 (never written)",
                     "/sys/power/loadsteer/hotplug/touch_boost present 1 \"" + kBoost7 + "\""},
                    {"write /sys/power/loadsteer/touch_boost", "Error"}},
        ProfileCase{
            "BothTouchBoostPathsMissing",
            {"--missing", "touch_boost"},
            {log_line('E', "Error opening /sys/power/loadsteer/hotplug/touch_boost -1"),
             "open /sys/power/loadsteer/hotplug/touch_boost O_WRONLY -> -1 ENOENT",
             "write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost7 + "\" 30 -> 30"},
            {"write /sys/power/loadsteer/touch_boost", "write /sys/power/loadsteer/hotplug/touch_boost"}},
        ProfileCase{"MissingLongDurationNode",
                    {"--missing", "long_touch_boost"},
                    {log_line('E', "Error opening /sys/power/loadsteer/long_duration_touch_boost -1"),
                     "> boost 7  [-e 3]", log_line('E', "long long_duration_touch_boost fd -1"),
                     "write /sys/power/loadsteer/touch_boost \"" + kBoost7 + "\" 30 -> 30"},
                    {"write /sys/power/loadsteer/long_duration_touch_boost"}},
        ProfileCase{
            "FailingTouchBoostNode",
            {"--failing", "/sys/power/loadsteer/touch_boost"},
            {"> boost 7  [-e 3]", log_line('E', "Error writing to /sys/power/loadsteer/touch_boost error:-1"),
             "write /sys/power/loadsteer/touch_boost \"" + kBoost7 + "\" 30 -> -1 EINVAL",
             "write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost7 + "\" 30 -> 30",
             "/sys/power/loadsteer/touch_boost refusing 0 (never written)"},
            {}},
        ProfileCase{"FailingSettingsNode",
                    {"--failing", "big_perf"},
                    {log_line('I', "Setting /sys/power/loadsteer/cluster/big/user_perf_lvl to 0"),
                     log_line('E', "Error writing to /sys/power/loadsteer/cluster/big/user_perf_lvl"),
                     log_line('I', "Setting /sys/power/loadsteer/cluster/big/user_perf_lvl to 8"),
                     log_line('E', "Error writing to /sys/power/loadsteer/cluster/big/user_perf_lvl"),
                     "/sys/power/loadsteer/cluster/big/user_perf_lvl refusing 0 (never written)",
                     "/sys/power/loadsteer/cluster/little/user_perf_lvl present 5 \"8\\0\""},
                    {}},
        ProfileCase{"MissingFrameBufferNode",
                    {"--missing", "fb_status"},
                    {log_line('E', "Error opening /sys/power/wait_for_fb_status -1"),
                     "> interactive off  [-e 2]", "open /sys/power/wait_for_fb_status O_WRONLY -> -1 ENOENT"},
                    {"write /sys/power/wait_for_fb_status"}},
        ProfileCase{"ShortLongDurationNode",
                    {"--short", "long_touch_boost"},
                    {"write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost7 + "\" 30 -> 29",
                     // The node keeps what its store took: one byte fewer.
                     "/sys/power/loadsteer/long_duration_touch_boost short 1 \"" +
                         kBoost7.substr(0, kBoost7.size() - 2) + "\""},
                    {"Error"}},
        ProfileCase{"ShortFrameBufferNode",
                    {"--short", "fb_status"},
                    {"write /sys/power/wait_for_fb_status \"0\" 1 -> 0",
                     // The store took none of the one byte, and it was called: a write, of nothing.
                     "/sys/power/wait_for_fb_status short 1 \"\""},
                    {"Error"}},
        ProfileCase{
            "ZeroHandleFrameBufferNode",
            {"--zero-handle", "fb_status"},
            {simulated_device_line(-1, "1 zero-handle"), "open /sys/power/wait_for_fb_status O_WRONLY -> 0",
             "/sys/power/wait_for_fb_status zero-handle 0 (never written)"},
            {"write /sys/power/wait_for_fb_status", "Error opening /sys/power/wait_for_fb_status"}},
        ProfileCase{"LaterSettingWins",
                    {"--missing", "fb_status", "--present", "fb_status"},
                    {simulated_device_line(0), "write /sys/power/wait_for_fb_status \"0\" 1 -> 1"},
                    {"missing"}}),
    param_name);

// Three runs describe one device in different ways and must print exactly the same, so the
// options' run serves as the expected output for the other two.
TEST(ProfileFileTest, SameAsTheOptions) {
    // The text mixes what a profile may hold: a comment line, an empty line, a comment after a
    // setting, and nodes given by short name and by full path.
    const std::string text =
        "# a device on the hotplug path with a slow big cluster\n"
        "touch_boost missing\n"
        "\n"
        "/sys/power/loadsteer/hotplug/touch_boost present\n"
        "big_perf failing   # its writes fail\n";
    const std::string profile = scratch_file("device.profile", text);
    const std::vector<std::string> events = {module_path(), "-e", "boost 3"};
    std::vector<std::string> from_file = {"--simulate", "--fixed-stamps", "--profile", profile};
    // A profile named "-" is read from standard input, which gets the same text below.
    std::vector<std::string> from_input = {"--simulate", "--fixed-stamps", "--profile", "-"};
    // --hotplug stands for two lines of the file: touch_boost missing and the hotplug node
    // present.
    std::vector<std::string> from_options = {"--simulate", "--fixed-stamps", "--hotplug", "--failing",
                                             "big_perf"};
    // The list holds pointers so that the events are added to the three vectors themselves; a list
    // of vectors would hold constant copies.
    for (std::vector<std::string>* args : {&from_file, &from_input, &from_options}) {
        args->insert(args->end(), events.begin(), events.end());
    }
    const HostRun file_run = run_powerhost(from_file);
    const HostRun input_run = run_powerhost(from_input, text);
    const HostRun options_run = run_powerhost(from_options);
    EXPECT_EQ(file_run.exit_code, 0) << file_run.err;
    // Comparing everything works because --fixed-stamps removes the times and ids, and the output
    // does not tell where the profile came from.
    EXPECT_EQ(file_run.out, options_run.out);
    EXPECT_EQ(input_run.exit_code, 0) << input_run.err;
    EXPECT_EQ(input_run.out, options_run.out);
    // Equal outputs alone would also result if each run ignored its settings. This finds the
    // hotplug node in the node table; the newline in front ties the match to the start of a line,
    // so a trace line with the path in its middle does not count.
    EXPECT_NE(unnumbered(file_run.out).find("\n/sys/power/loadsteer/hotplug/touch_boost present "),
              std::string::npos)
        << file_run.out;
}

TEST(ProfileFileTest, MalformedLineNamesFileAndLine) {
    // The first line is valid, so the 2 in the message shows that lines are counted from 1 and
    // that the fault is placed on the right one.
    const std::string profile = scratch_file("bad.profile", "fb_status missing\nbig_perf broken\n");
    const HostRun run = run_powerhost({"--simulate", "--profile", profile, module_path()});
    // A bad profile ends the run with code 2 before anything is printed: the valid first line is
    // not put to use on its own.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "powerhost: profile " + profile +
                  ":2: \"big_perf broken\": unknown state: expected present, missing, refusing, busy, "
                  "short, read-only, zero-handle or failing (powerhost --help tells more)\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
