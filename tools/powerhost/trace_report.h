// SPDX-License-Identifier: Apache-2.0
// What reached the kernel, as the module's process told it while it ran:
// every file call on /sys/power in order, grouped by what made it, each
// store for the store trace, and each node's state and last accepted value.
// Printed after the run, also when it ended in a crash, a hang or an exit.
#ifndef TOOLS_POWERHOST_TRACE_REPORT_H
#define TOOLS_POWERHOST_TRACE_REPORT_H

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/node.h"
#include "tools/powerhost/frames.h"
#include "tools/powerhost/script.h"
#include "tools/powerhost/trace_spool.h"

namespace powerhost {

class TraceReport {
public:
    // store_trace: where each store goes as it comes, or null.
    TraceReport(const Script& script, std::ostream* store_trace);

    void stage(const StageFrame& frame);
    void call(const CallFrame& frame);
    void node(const NodeFrame& frame);
    // Whether any file call came in.
    bool has_calls() const { return calls_ > 0; }

    // Numbered, under the event that made them. Log and mask calls are not
    // in it: the log lines were printed as they came.
    void print_trace(std::ostream& out);
    // The simulated device's nodes, the device's own first.
    void print_simulated_nodes(std::ostream& out) const;
    // The machine's own files as the trace saw them, and a word on failed opens.
    void print_real_nodes(std::ostream& out) const;

private:
    struct RealRow {
        std::string path;  // as shown
        bool opened = false;
        std::size_t writes = 0;
        std::string value;
    };

    const Script& script_;
    std::ostream* store_trace_;
    TraceSpool spool_;
    std::string group_ = "loading";  // the label file calls are grouped under now
    bool group_shown_ = false;
    std::size_t calls_ = 0;
    std::map<std::string, sim::Node> nodes_;
    std::vector<RealRow> real_rows_;                            // in the order the trace first names them
    std::unordered_map<std::string, std::size_t> real_row_of_;  // by the path as the module gave it
    std::size_t opens_ = 0;
    std::size_t failed_opens_ = 0;
    std::size_t absent_opens_ = 0;  // failed with ENOENT
};

}  // namespace powerhost

#endif
