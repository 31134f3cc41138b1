// What reached the kernel, printed after the events: every file call on
// /sys/power in order, then each node's last accepted value.
#ifndef TOOLS_POWERHOST_REPORT_H
#define TOOLS_POWERHOST_REPORT_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fake_kernel.h"
#include "tools/powerhost/driver.h"

namespace powerhost {

// Grouped by the event that made them. Log and mask calls are left out: the
// log lines were printed as they came.
void print_trace(std::ostream& out, const std::vector<Step>& steps);

// The simulated device's nodes, the seven of the device first.
void print_simulated_nodes(std::ostream& out, const std::map<std::string, sim::Node>& nodes);

// The machine's own files as the trace saw them, and a word on failed opens.
void print_real_nodes(std::ostream& out, const std::vector<Step>& steps);

// Writes what reached the simulated nodes' stores, a line per store call, to
// `path`. Empty on success, otherwise why not.
std::string write_store_trace(const std::string& path, const std::vector<Step>& steps);

}  // namespace powerhost

#endif
