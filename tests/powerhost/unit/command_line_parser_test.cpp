// SPDX-License-Identifier: Apache-2.0
// The command line parsed on its own: the forms GNU tools take, each as the
// Options it gives or the one error it refuses with.
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/device_paths.h"
#include "tests/support/param_name.h"
#include "tools/powerhost/command_line.h"

using powerhost::Options;
using powerhost::parse_command_line;
using powerhost::ParsedCommandLine;
using sim::NodeState;

namespace powerhost {

// What a failed case prints: the fields the parser sets.
void PrintTo(const Options& o, std::ostream* os) {
    *os << "module " << testing::PrintToString(o.module) << ", script "
        << (o.has_script ? testing::PrintToString(o.script) : "none") << ", events "
        << testing::PrintToString(o.events) << ", profile";
    // Settings print in the order they are held and repeats are kept, so a failure shows a wrong
    // order or a dropped duplicate, as ProfileInOrder would need.
    for (const NodeSetting& setting : o.profile) {
        *os << ' ' << setting.path << '=' << sim::state_word(setting.state);
    }
    *os << ", profile files " << testing::PrintToString(o.profile_files) << (o.simulate ? ", simulate" : "")
        << (o.implicit_init ? "" : ", no init") << ", log priority " << o.log_priority
        << (o.fixed_stamps ? ", fixed stamps" : "") << ", store trace "
        << testing::PrintToString(o.store_trace) << ", device control "
        << testing::PrintToString(o.device_control) << ", timeout " << o.timeout << ", sandbox "
        << static_cast<int>(o.sandbox) << (o.help ? ", help" : "") << (o.version ? ", version" : "");
}

}  // namespace powerhost

namespace {

// The views point into args, which for a braced list dies at the end of the caller's full
// expression. Some tests read the result after that, so what it keeps must not be a view of args.
ParsedCommandLine parsed(const std::vector<std::string>& args) {
    return parse_command_line(std::vector<std::string_view>(args.begin(), args.end()));
}

// A run of the module a.so, with what `edit` changes.
Options run_of(const std::function<void(Options&)>& edit) {
    // Starts from the defaults, so a case also expects the parser to leave alone each field that
    // `edit` does not set.
    Options options;
    options.module = "a.so";
    edit(options);
    return options;
}

// Moved in, not assigned from the literal: g++ 12 at -O3 warns (-Wrestrict)
// inside std::string's assignment.
void with_script(Options& options, std::string script) {
    // The flag and the text go together: PrintTo shows the script only when has_script is set.
    options.has_script = true;
    options.script = std::move(script);
}

// One command line and its expected outcome, shared by the accepted forms and the refusals below.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    // When this is empty the test compares the error alone, so options filled in before the parser
    // stopped do not matter.
    std::optional<Options> options;  // nothing: refused
    // Left out by the accepted cases, which thereby expect an empty error.
    std::string error = {};
    friend std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }
};

ParseCase refused(const char* name, std::vector<std::string> args, std::string error) {
    return {name, std::move(args), std::nullopt, std::move(error)};
}

// Holds no state of its own; both suites below, Forms and Errors, run their cases through its
// single test.
class CommandLineParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParserTest, GivesTheOptionsOrTheError) {
    const ParseCase& c = GetParam();
    const ParsedCommandLine result = parsed(c.args);
    // Checked for accepted cases too, where it must be empty. EXPECT rather than ASSERT lets a
    // wrong error and wrong options show up in the same run.
    EXPECT_EQ(result.error, c.error);
    if (c.options) {
        // On a mismatch gtest prints both sides with PrintTo, which it finds because that function
        // is in the namespace of Options.
        EXPECT_EQ(result.options, *c.options);
    }
}

// Expected by four cases that spell the same event differently (-eV, -e V, --event=V, --event V),
// so all four must give equal options.
const auto kBoost = [](Options& o) { o.events = {"boost 1"}; };
const auto kSimulated = [](Options& o) { o.simulate = true; };

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineParserTest,
    ::testing::Values(
        ParseCase{"ModuleAlone", {"a.so"}, run_of([](Options&) {})},
        ParseCase{"ShortValueAttached", {"-eboost 1", "a.so"}, run_of(kBoost)},
        ParseCase{"ShortValueNext", {"-e", "boost 1", "a.so"}, run_of(kBoost)},
        ParseCase{"LongValueAfterEquals", {"--event=boost 1", "a.so"}, run_of(kBoost)},
        ParseCase{"LongValueNext", {"--event", "boost 1", "a.so"}, run_of(kBoost)},
        // As GNU tools read it: the value is "=boost 1", which the script refuses later.
        ParseCase{"EqualsAfterAShortOptionIsTheValue", {"-e=boost 1", "a.so"}, run_of([](Options& o) {
                      o.events = {"=boost 1"};
                  })},
        ParseCase{"ValueThatLooksLikeAnOption", {"-e", "--simulate", "a.so"}, run_of([](Options& o) {
                      // An option that needs a value takes the next argument whatever it looks
                      // like: --simulate becomes the event's text here, and o.simulate stays at
                      // its default.
                      o.events = {"--simulate"};
                  })},
        ParseCase{"EmptyValueAfterEquals", {"--event=", "a.so"}, run_of([](Options& o) { o.events = {""}; })},
        ParseCase{"EventsInOrder",
                  {"-e", "init", "a.so", "--event=boost 2", "-einteractive on"},
                  run_of([](Options& o) {
                      // The three events come from three spellings and from both sides of the
                      // module; they are kept in command line order, not grouped by form.
                      o.events = {"init", "boost 2", "interactive on"};
                  })},
        ParseCase{"Abbreviation", {"--sim", "a.so"}, run_of(kSimulated)},
        ParseCase{"AbbreviationWithValue", {"--log=error", "a.so"}, run_of([](Options& o) {
                      o.log_priority = ANDROID_LOG_ERROR;
                  })},
        ParseCase{"AbbreviationWithTheNextValue", {"--time", "0.5", "a.so"}, run_of([](Options& o) {
                      // 0.5 has an exact binary form, so comparing it for equality is sound; a
                      // value such as 0.1 would depend on how it was converted and stored.
                      o.timeout = 0.5;
                  })},
        ParseCase{"SandboxNever", {"--sandbox=never", "a.so"}, run_of([](Options& o) {
                      o.sandbox = powerhost::SandboxUse::never;
                  })},
        ParseCase{"SandboxAlways", {"--sandbox", "always", "a.so"}, run_of([](Options& o) {
                      // The case after this one gives never and then auto and expects untouched
                      // defaults: a repeated --sandbox replaces the earlier value instead of
                      // adding to it or being refused.
                      o.sandbox = powerhost::SandboxUse::always;
                  })},
        ParseCase{"SandboxAutoIsTheDefault", {"--sandbox=never", "--sandbox=auto", "a.so"}, run_of([](Options&) {})},
        ParseCase{"AbbreviatedState", {"--sim", "--mis", "fb_status", "a.so"}, run_of([](Options& o) {
                      o.simulate = true;
                      // The state is the option's own name, here cut to --mis, and its value is
                      // the node. The short name fb_status must come out as the same path as
                      // node::kFbStatus.
                      o.profile = {{node::kFbStatus, NodeState::missing}};
                  })},
        ParseCase{"OlderStateWord", {"--simulate", "--failing=big_perf", "a.so"}, run_of([](Options& o) {
                      o.simulate = true;
                      // --failing is still accepted and gives the refusing state; there is no
                      // separate state for the older word.
                      o.profile = {{node::kBigPerf, NodeState::refusing}};
                  })},
        ParseCase{"ProfileInOrder",
                  {"--simulate", "--busy", "fb_status", "--hotplug", "--present", "fb_status", "a.so"},
                  run_of([](Options& o) {
                      o.simulate = true;
                      // --hotplug stands for two settings, touch boost missing and hotplug touch
                      // boost present, put in at its own place between the two fb_status entries.
                      // The second fb_status is appended, not merged into the first, so four
                      // entries come from three options.
                      o.profile = {{node::kFbStatus, NodeState::busy},
                                   {node::kTouchBoost, NodeState::missing},
                                   {node::kHotplugTouchBoost, NodeState::present},
                                   {node::kFbStatus, NodeState::present}};
                  })},
        ParseCase{"ShortOptionsTogether",
                  {"-heboost 1"},
                  [] {
                      // Built from bare Options because run_of would set a module, and none is
                      // given. In "-heboost 1" h takes no value, so reading goes on to e, which
                      // takes the rest of the word, "boost 1", as its value.
                      Options o;
                      o.help = true;
                      o.events = {"boost 1"};
                      return o;
                  }()},
        ParseCase{"OptionsAfterTheModuleAndTheScript",
                  {"a.so", "s.script", "--simulate", "--no-init"},
                  run_of([](Options& o) {
                      o.simulate = true;
                      o.implicit_init = false;
                      // The second argument that is not an option is the script; the options after
                      // it still count.
                      with_script(o, "s.script");
                  })},
        ParseCase{
            "OptionBetweenTheModuleAndTheScript", {"a.so", "--fixed-stamps", "-"}, run_of([](Options& o) {
                o.fixed_stamps = true;
                // A lone dash is accepted in the script's place and kept as "-", while in the
                // module's place it is refused (DashAsTheModule below).
                with_script(o, "-");
            })},
        ParseCase{"DoubleDashEndsTheOptions",
                  {"--simulate", "--", "--help", "-e"},
                  [] {
                      Options o;
                      o.simulate = true;
                      // After the double dash nothing is read as an option: --help names the
                      // module without setting help, and -e is the script and asks for no event.
                      // Only the --simulate before it takes effect.
                      o.module = "--help";
                      with_script(o, "-e");
                      return o;
                  }()},
        ParseCase{"DashAfterDoubleDashIsAFileName",
                  {"--", "-"},
                  [] {
                      Options o;
                      // Without the double dash the same argument is refused with "no module
                      // given".
                      o.module = "-";
                      return o;
                  }()},
        ParseCase{"DoubleDashAfterTheModule", {"a.so", "--", "--no-init"}, run_of([](Options& o) {
                      // The double dash itself does not count as an argument, so --no-init fills
                      // the script's place and implicit_init keeps its default.
                      with_script(o, "--no-init");
                  })},
        ParseCase{"HelpBeforeAnythingMissing", {"--help"}, [] {
                      // With help asked for, the missing module is no error; the same empty
                      // command line without --help is refused in NoModule.
                      Options o;
                      o.help = true;
                      return o;
                  }()}), param_name);

// Shared by two cases. The message gives the option's full name, --missing, even where the command
// line said --miss.
const std::string kNoSuchNodeRefused =
    "--missing: unknown node " + std::string(node::kNoSuchNode) +
    ": expected a short name such as fb_status, or a path under /sys/power/";

// Each case pins the whole message, including the order in which an ambiguous prefix lists its
// candidates, so adding an option that shares a prefix can change these texts. A name is cut at
// the = before it is looked up (--pr=x), a name longer than an option is no abbreviation of it
// (--simulated), and an empty name is unknown, not ambiguous. An escape byte appears in the
// message as the four characters \x1b, not as the raw byte.
INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLineParserTest,
    ::testing::Values(
        refused("NoModule", {}, "no module given"), refused("DashAsTheModule", {"-"}, "no module given"),
        refused("DashBeforeDoubleDash", {"-", "--", "a.so"}, "no module given"),
        refused("DoubleDashLast", {"--simulate", "--"}, "no module given"),
        refused("TooManyArguments", {"a.so", "--", "s", "t"},
                "too many arguments: one module and at most one script"),
        refused("Ambiguous", {"--h", "a.so"}, "ambiguous option --h: --hotplug or --help"),
        refused("AmbiguousWithAState", {"--pr=x", "a.so"}, "ambiguous option --pr: --profile or --present"),
        refused("AmbiguousAmongStates", {"--re", "fb_status", "a.so"},
                "ambiguous option --re: --refusing or --read-only"),
        refused("AmbiguousAmongFour", {"--s", "a.so"},
                "ambiguous option --s: --simulate, --short, --store-trace or --sandbox"),
        refused("UnknownLong", {"--simulated", "a.so"}, "unknown option --simulated"),
        refused("UnknownLongWithAValue", {"--colour=always", "a.so"}, "unknown option --colour"),
        refused("EmptyLongName", {"--=x", "a.so"}, "unknown option --"),
        refused("ThePlaceholderIsNoOption", {"--STATE", "fb_status", "a.so"}, "unknown option --STATE"),
        refused("UnknownShort", {"-x", "a.so"}, "unknown option -x"),
        refused("UnknownShortAfterAKnownOne", {"-hx", "a.so"}, "unknown option -x"),
        refused("LongNameAfterOneDash", {"-simulate", "a.so"}, "unknown option -s"),
        refused("EscapeBytesInALongOption", {"--\x1b[2J", "a.so"}, "unknown option --\\x1b[2J"),
        refused("EscapeByteAsAShortOption", {"-\x1b", "a.so"}, "unknown option -\\x1b"),
        refused("FlagWithAValue", {"--simulate=yes", "a.so"}, "--simulate takes no value"),
        refused("AbbreviatedFlagWithAValue", {"--no=", "a.so"}, "--no-init takes no value"),
        refused("ShortValueMissing", {"a.so", "-e"}, "-e needs an event"),
        refused("LongValueMissing", {"a.so", "--event"}, "--event needs an event"),
        refused("AbbreviationsValueMissing", {"a.so", "--prof"}, "--profile needs a file"),
        refused("StatesNodeMissing", {"a.so", "--zero-handle"}, "--zero-handle needs a node"),
        refused("TimeoutMissing", {"a.so", "--timeout"},
                "--timeout takes a number of seconds above 0, such as 5 or 0.5"),
        refused("SandboxWordRefused", {"--sandbox=sometimes", "a.so"},
                "--sandbox takes auto, always or never"),
        refused("SandboxMissing", {"a.so", "--sandbox"}, "--sandbox takes auto, always or never"),
        // No value is no level, not the default one.
        refused("LogLevelMissing", {"a.so", "--log-level"},
                "--log-level takes verbose, debug, info, warn, error, fatal or silent"),
        refused("AbbreviationsValueRefused", {"--log", "loud", "a.so"},
                "--log-level takes verbose, debug, info, warn, error, fatal or silent"),
        // A level is its whole word: neither nothing nor a start of one.
        refused("LogLevelEmpty", {"--log-level=", "a.so"},
                "--log-level takes verbose, debug, info, warn, error, fatal or silent"),
        refused("LogLevelStartOfAWord", {"--log-level=w", "a.so"},
                "--log-level takes verbose, debug, info, warn, error, fatal or silent"),
        refused("AbbreviatedStatesNodeRefused", {"--simulate", "--miss", node::kNoSuchNode, "a.so"},
                kNoSuchNodeRefused),
        refused("FirstErrorOnly", {"--simulate", "--missing", node::kNoSuchNode, "--bogus", "a.so"},
                kNoSuchNodeRefused),
        refused("ProfileWithoutSimulate", {"a.so", "--busy", "fb_status"},
                "a device profile (--profile, --hotplug, --STATE NODE) needs --simulate"),
        refused("EmptyModuleName", {"--", ""}, "the module's name is empty")),
    param_name);

TEST(CommandLineParserTest, ParsesAfreshAfterStoppingInsideShortOptions) {
    // The first stops at x with h still unread; the second must not go on from there.
    EXPECT_EQ(parsed({"-xh", "a.so"}).error, "unknown option -x");
    // If the unread h were carried over, help would be set here and the comparison of the options
    // would fail.
    const ParsedCommandLine next = parsed({"--no-init", "a.so"});
    EXPECT_EQ(next.error, "");
    EXPECT_EQ(next.options, run_of([](Options& o) { o.implicit_init = false; }));
}

// GNU getopt stops at the first argument that is not an option when POSIXLY_CORRECT is set;
// --simulate would then be taken for the script and simulate would stay unset.
TEST(CommandLineParserTest, OptionsAfterTheModuleDespitePosixlyCorrect) {
    // The order powerhost takes its arguments in is its own, not the environment's.
    const char* const before = getenv("POSIXLY_CORRECT");
    // Copied before setenv, which may invalidate the pointer getenv gave. An empty optional
    // records that the variable was not set at all, which differs from being set to nothing.
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    // ASSERT may leave the test here because a failed setenv has changed nothing that would need
    // restoring.
    ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
    // Only the parse runs with the variable set; the result is checked after it is restored, so a
    // failed check cannot leave it behind for later tests in this process.
    const ParsedCommandLine result = parsed({"a.so", "--simulate"});
    if (kept) {
        setenv("POSIXLY_CORRECT", kept->c_str(), 1);
    } else {
        // Setting it to an empty string would not undo the change, since getopt looks at whether
        // the variable exists, not at its value.
        unsetenv("POSIXLY_CORRECT");
    }
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.options, run_of(kSimulated));
}

}  // namespace
