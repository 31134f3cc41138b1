// SPDX-License-Identifier: Apache-2.0
// The platform log library's lines, printed the way logcat's "threadtime"
// layout shows them:
//   MM-DD HH:MM:SS.mmm   PID   TID P TAG: message
#ifndef TOOLS_POWERHOST_LOGCAT_H
#define TOOLS_POWERHOST_LOGCAT_H

#include <string>
#include <string_view>

namespace powerhost {

struct LogStamp {
    std::string time;  // MM-DD HH:MM:SS.mmm
    std::string pid;
    std::string tid;
};

// Placeholders instead of the time and ids, for output that compares equal
// from run to run.
LogStamp fixed_stamp();
LogStamp current_stamp();

char priority_letter(int priority);

// One output line per line of the message; one trailing newline is the
// message's own end and is dropped. The tag and the message come from the
// module: their other control bytes are escaped as the trace escapes them.
std::string logcat_lines(const LogStamp& stamp, int priority, std::string_view tag, std::string_view message);

// Where the lines go: called from whichever thread logs.
using LogSink = void (*)(std::string_view lines);

// From now on every line the platform log library writes goes to sink, in
// order with the program's own output.
void print_log_lines(bool fixed_stamps, LogSink sink);

}  // namespace powerhost

#endif
