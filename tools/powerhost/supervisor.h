// SPDX-License-Identifier: Apache-2.0
// powerhost's side of the run: takes in what the module's process reports,
// holds each stage to --timeout on powerhost's own clock, passes the text for
// standard output on, and tells how the run ended. Nothing that process sends
// is trusted: a malformed frame, a stage out of order or an event the script
// does not have ends the run as a broken report stream.
#ifndef TOOLS_POWERHOST_SUPERVISOR_H
#define TOOLS_POWERHOST_SUPERVISOR_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tools/powerhost/frames.h"
#include "tools/powerhost/process_tree.h"
#include "tools/powerhost/report_stream.h"
#include "tools/powerhost/script.h"

namespace powerhost {

// What the module's process writes to standard error while it loads is held
// back up to this much: it may be the dynamic loader's last words, quoted in
// the message. Past it the text is the module's own and goes straight on.
constexpr std::size_t kLoadErrorsHeldBack = std::size_t{64} << 10;

struct RunEnd {
    enum class How {
        exited,         // the module's process ended; status is its exit status
        signalled,      // it ended by a signal; status is the signal
        timed_out,      // a stage outlasted --timeout; it was killed
        interrupted,    // powerhost was sent SIGINT, SIGTERM or SIGHUP (status)
        broken_stream,  // it sent what no run sends; `broken` says what
        output_failed,  // powerhost's own standard output failed; status is errno
    };
    How how = How::exited;
    int status = 0;
    bool core_dumped = false;
    StageFrame stage;  // the last one the process entered
    std::optional<OutcomeFrame> outcome;
    // What it wrote to standard error before it was loaded, kept back: it may
    // be the dynamic loader's last words.
    std::string load_errors;
    std::string broken;
    TreeEnd processes;  // how ending the module's processes went
};

struct Supervision {
    pid_t child = -1;
    ProcessTree& processes;  // ended before supervise returns
    ReportStream& stream;
    int output_pipe = -1;       // the read end of the child's standard output
    int error_pipe = -1;        // the read end of the child's standard error
    const Script& script;       // stage frames name its events
    bool implicit_init = true;  // init runs first unless the script has one
    double timeout = 0;         // seconds a stage may take; 0: no limit
    std::ostream& out;          // powerhost's standard output
    // Why the module's process has no sandbox, told in the report's line on
    // it; empty when it has one.
    const std::string& sandbox_off;
    // Each stage, call and node frame, in order, as it comes in.
    std::function<void(const Frame&)> on_frame;
};

RunEnd supervise(const Supervision& supervision);

}  // namespace powerhost

#endif
