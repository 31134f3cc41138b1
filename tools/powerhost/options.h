// powerhost's command line: the options a run takes, parsed from the option
// table (option_table.h), and the help made from the same table.
#ifndef TOOLS_POWERHOST_OPTIONS_H
#define TOOLS_POWERHOST_OPTIONS_H

#include <string>
#include <string_view>
#include <vector>

#include "tools/powerhost/profile.h"

namespace powerhost {

struct Options {
    std::string module;
    bool has_script = false;
    std::string script;               // "-": standard input
    std::vector<std::string> events;  // from -e, run before the script's
    bool simulate = false;
    std::vector<NodeSetting> profile;  // over the default device, in order
    std::vector<std::string> profile_files;
    bool implicit_init = true;
    int log_priority = 4;  // ANDROID_LOG_INFO
    bool fixed_stamps = false;
    std::string store_trace;     // with --simulate: where the store trace goes
    std::string device_control;  // real device: where device changes write
    double timeout = 0;          // seconds a call into the module may take; 0: no limit
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is good
};

// The arguments after the program name. Reads --profile files as it meets them.
ParsedOptions parse_options(const std::vector<std::string_view>& args);

// What --help prints.
std::string usage();
// What --version prints: "powerhost 1.0".
std::string version();

// The usage line and the paragraph under it, for --help and the man page.
extern const std::string_view kSynopsis;
extern const std::string_view kDescription;
// The forms of the event script's lines, and the nodes, as --help shows them.
const std::vector<std::string_view>& event_forms();
std::string event_summary();
std::string node_summary();

// verbose, debug, info ... for a log priority.
std::string_view log_level_name(int priority);

}  // namespace powerhost

#endif
