/*
 * Turns recorded steps and node states into the text shown after a run, and into an optional store
 * trace file. The two node reports differ in their source: one reads the simulated device's final
 * state, the other rebuilds each node's state by replaying the trace. Both reduce to the same rows
 * and share one table printer. Nothing here changes the steps or nodes, so the reports can be made
 * in any order.
 */
#include "tools/powerhost/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/powerhost/profile.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

bool is_file_call(const sim::Event& e) {
    return e.kind != sim::Event::Kind::log && e.kind != sim::Event::Kind::mask;
}

// Text already at or past the width comes back whole; the comparison keeps the unsigned
// subtraction from wrapping to a huge count.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The count, not the value, decides: an accepted write of no bytes shows as "", which an empty
// value alone could not tell from no write.
std::string last_value(std::size_t writes, const std::string& value) {
    if (writes == 0) {
        return "(never written)";
    }
    // Appended, not "\"" + ...: g++ 12 at -O3 warns (-Wrestrict) inside
    // std::string's insert at the front.
    std::string out = "\"";
    out += escaped(value);
    out += '"';
    return out;
}

struct NodeRow {
    std::string path;
    std::string state;
    std::size_t writes = 0;
    std::string value;
};

// Paths come from the profile and the module: no raw control byte reaches
// the terminal.
void print_rows(std::ostream& out, const std::vector<NodeRow>& rows) {
    // Measured on the printable form, since one control byte takes four columns as \xNN.
    std::size_t width = 0;
    for (const NodeRow& row : rows) {
        width = std::max(width, printable(row.path).size());
    }
    for (const NodeRow& row : rows) {
        char writes[32];
        (void)std::snprintf(writes, sizeof writes, "%3zu", row.writes);
        out << "  " << padded(printable(row.path), width) << "  " << padded(row.state, 11) << writes << "  "
            << last_value(row.writes, row.value) << '\n';
    }
}

}  // namespace

void print_trace(std::ostream& out, const std::vector<Step>& steps) {
    std::size_t calls = 0;
    for (const Step& step : steps) {
        calls += static_cast<std::size_t>(std::count_if(step.trace.begin(), step.trace.end(), is_file_call));
    }
    out << "\ntrace: " << calls << " file calls on /sys/power, in order\n";
    // Runs on across steps, so the last number printed equals the total in the heading.
    std::size_t number = 0;
    for (const Step& step : steps) {
        // The label waits for the step's first file call, so a step that only logged gets no
        // heading.
        bool first = true;
        for (const sim::Event& e : step.trace) {
            if (!is_file_call(e)) {
                continue;
            }
            if (first) {
                out << "  > " << step.label << '\n';
                first = false;
            }
            char index[32];
            (void)std::snprintf(index, sizeof index, "%4zu  ", ++number);
            // The path is the module's, unescaped in the rendered line.
            out << index << printable(sim::render(e)) << '\n';
        }
    }
}

void print_simulated_nodes(std::ostream& out, const std::map<std::string, sim::Node>& nodes) {
    std::vector<NodeRow> rows;
    const auto add = [&rows](const std::string& path, const sim::Node& node) {
        rows.push_back({path, std::string(state_name(node.state)), node.writes, node.last_value});
    };
    const auto& device = sim::FakeKernel::device_nodes();
    for (const std::string& path : device) {
        if (const auto it = nodes.find(path); it != nodes.end()) {
            add(path, it->second);
        }
    }
    // The second pass adds the nodes outside the device's list, in the map's path order.
    for (const auto& [path, node] : nodes) {
        if (std::find(device.begin(), device.end(), path) == device.end()) {
            add(path, node);
        }
    }
    out << "\nnodes: state, accepted writes, last value\n";
    print_rows(out, rows);
}

void print_real_nodes(std::ostream& out, const std::vector<Step>& steps) {
    std::vector<sim::Event> trace;
    for (const Step& step : steps) {
        trace.insert(trace.end(), step.trace.begin(), step.trace.end());
    }
    std::vector<NodeRow> rows;
    std::size_t opens = 0;
    std::size_t failed_opens = 0;
    for (const sim::Event& e : trace) {
        if (!is_file_call(e) || e.kind == sim::Event::Kind::close) {
            continue;
        }
        // A linear search keeps the rows in the order the trace first names each path.
        auto row =
            std::find_if(rows.begin(), rows.end(), [&e](const NodeRow& r) { return r.path == e.path; });
        if (row == rows.end()) {
            rows.push_back({e.path, "not opened", 0, {}});
            // push_back may move the rows, so the iterator is taken anew.
            row = std::prev(rows.end());
        }
        if (e.kind == sim::Event::Kind::open) {
            ++opens;
            if (e.result < 0) {
                ++failed_opens;
            } else {
                // One successful open is enough: a later failure counts as failed but leaves the
                // state as it is.
                row->state = "opened";
            }
        } else if (e.kind == sim::Event::Kind::write && e.result >= 0) {
            // A refused write changes neither count nor value, so the row keeps the last accepted
            // bytes.
            ++row->writes;
            row->value = e.bytes;
        }
    }
    out << "\nnodes: this machine's files: opened or not, accepted writes, last value\n";
    print_rows(out, rows);
    out << "\n" << failed_opens << " of " << opens << " opens failed.";
    // Without the first test, a trace with no opens would match as 0 of 0 and print the
    // explanation.
    if (opens > 0 && failed_opens == opens) {
        out << " This machine has none of the device's nodes: on a PC that is the correct\n"
               "result, and the module logged each failed open as it would on such a device.";
    }
    out << '\n';
}

std::string write_store_trace(const std::string& path, const std::vector<Step>& steps) {
    std::ofstream file(path, std::ios::trunc);
    for (const Step& step : steps) {
        for (const sim::Event& e : step.trace) {
            if (e.kind == sim::Event::Kind::write && e.reached_store) {
                file << sim::render_store(e) << '\n';
            }
        }
    }
    // Flushed before the check, so that an error in writing buffered lines shows too; a failed
    // open also leaves the stream false here.
    file.flush();
    if (!file) {
        return "cannot write the store trace to " + path + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace powerhost
