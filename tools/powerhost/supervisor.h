// powerhost's side of the run: starts the module's process, takes in what it
// reports, holds it to --timeout, and tells how it ended.
#ifndef TOOLS_POWERHOST_SUPERVISOR_H
#define TOOLS_POWERHOST_SUPERVISOR_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "tools/powerhost/frames.h"
#include "tools/powerhost/report_channel.h"

namespace powerhost {

struct RunEnd {
    enum class How { exited, signalled, timed_out };
    How how = How::exited;
    int status = 0;  // the exit status, or the signal
    bool core_dumped = false;
    StageFrame stage;  // the last one the process entered
    std::optional<OutcomeFrame> outcome;
    // What it wrote to standard error before it was loaded, kept back: it may
    // be the dynamic loader's last words.
    std::string load_errors;
};

struct Supervision {
    pid_t child = -1;
    ReportChannel& channel;
    int error_pipe = -1;  // the read end of the child's standard error
    double timeout = 0;   // seconds a stage may take; 0: no limit
    // Each event and node frame, in order, as it comes in.
    std::function<void(const Frame&)> on_frame;
};

RunEnd supervise(const Supervision& supervision);

}  // namespace powerhost

#endif
