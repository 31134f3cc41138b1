// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/trace_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "sim/table_nodes.h"
#include "sim/trace_text.h"
#include "tools/powerhost/profile.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

// Node paths are padded to the longest, up to this; a longer one (the
// module's own) sticks out of the column.
constexpr std::size_t kWidestPath = 60;

// Text as wide as the column or wider comes back unpadded; the comparison keeps the unsigned
// subtraction from wrapping.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// A path from the module: escaped, and cut as quoted names are.
std::string path_shown(std::string_view path, std::uint64_t size) {
    // Clamped, so that a 64-bit size does not wrap where size_t is narrower.
    return shown_start(path, static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)));
}

std::string last_value(std::size_t writes, const std::string& value) {
    // Keeps a node nobody wrote apart from one whose last write was empty, which shows as "".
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
    std::string path;  // as shown
    std::string state;
    std::size_t writes = 0;
    std::string value;
};

// Paths come from the profile and the module: no raw control byte reaches
// the terminal.
void print_rows(std::ostream& out, const std::vector<NodeRow>& rows) {
    std::size_t width = 0;
    for (const NodeRow& row : rows) {
        width = std::max(width, std::min(row.path.size(), kWidestPath));
    }
    for (const NodeRow& row : rows) {
        char writes[32];
        (void)std::snprintf(writes, sizeof writes, "%3zu", row.writes);
        out << "  " << padded(row.path, width) << "  " << padded(row.state, 11) << writes << "  "
            << last_value(row.writes, row.value) << '\n';
    }
}

// The heading for calls made in this stage. Idle keeps the current one, so calls that come in
// between events stay under the event before them.
std::string group_of(const Script& script, const StageFrame& frame, const std::string& current) {
    switch (frame.stage) {
        case Stage::starting:
        case Stage::loading:
        case Stage::symbols:
        case Stage::record_check:
        case Stage::record_print: return "loading";
        case Stage::event: return script.label(frame.event);
        case Stage::idle: return current;
        case Stage::unloading: return "unloading";
        case Stage::exiting: return "at exit";
    }
    return current;
}

}  // namespace

TraceReport::TraceReport(const Script& script, std::ostream* store_trace)
    : script_(script), store_trace_(store_trace) {}

void TraceReport::stage(const StageFrame& frame) {
    std::string group = group_of(script_, frame, group_);
    // An event opens a new group even when its label equals the last one, so two equal events in a
    // row get a heading each. Other stages do so only when the label changes.
    if (group != group_ || frame.stage == Stage::event) {
        group_ = std::move(group);
        // The heading waits for the group's first call; a stage that makes none leaves no empty
        // heading in the trace.
        group_shown_ = false;
    }
}

// Each call becomes a numbered line in the spool at once, and then updates the row of its path and
// the counts that print_real_nodes shows.
void TraceReport::call(const CallFrame& frame) {
    const sim::Call& e = frame.call;
    ++calls_;
    if (!group_shown_) {
        spool_.append("  > " + group_ + "\n");
        group_shown_ = true;
    }
    char index[32];
    (void)std::snprintf(index, sizeof index, "%4zu  ", calls_);
    std::string line = index;
    // The path is the module's: the line shows it escaped and cut.
    std::string path = path_shown(e.path, frame.path_size);
    // When escaping and cutting changed nothing, the call is rendered as it is, which saves
    // copying it with its bytes.
    if (path == e.path) {
        line += printable(sim::render(e));
    } else {
        sim::Call displayed = e;
        displayed.path = path;
        line += printable(sim::render(displayed));
    }
    line += '\n';
    spool_.append(line);

    // Rendered from the call itself, not the displayed copy, so the store trace gets the path
    // uncut. Writes that never reached a store are left out.
    if (e.kind == sim::Call::Kind::write && e.reached_store && store_trace_ != nullptr) {
        *store_trace_ << sim::render_store(e) << '\n';
    }
    // A close has its line in the trace but changes no row, nor does it create one.
    if (e.kind == sim::Call::Kind::close) {
        return;
    }
    // Keyed by the path as given, not as shown: two long paths that look alike once cut keep
    // separate rows. The map holds indexes because real_rows_ may move its rows as it grows.
    const auto [at, added] = real_row_of_.try_emplace(e.path, real_rows_.size());
    if (added) {
        real_rows_.push_back({std::move(path), false, 0, {}});
    }
    RealRow& row = real_rows_[at->second];
    if (e.kind == sim::Call::Kind::open) {
        ++opens_;
        if (e.result < 0) {
            ++failed_opens_;
            // Counted apart from other failures, as print_real_nodes needs to know whether every
            // open failed this way.
            absent_opens_ += e.error == ENOENT ? 1 : 0;
        } else {
            // Never reset: one successful open is enough, whatever later opens of the path do.
            row.opened = true;
        }
    } else if (e.kind == sim::Call::Kind::write && e.result >= 0) {
        // What the file took: a short write keeps only its start.
        ++row.writes;
        // If 3 of the 5 bytes of "hello" were taken, the value is "hel". A result of 0 still
        // counts as a write and leaves the value empty. The minimum covers a result larger than
        // the bytes that came with the call.
        row.value = e.bytes.substr(0, std::min(e.bytes.size(), static_cast<std::size_t>(e.result)));
    }
}

// A frame with a node replaces all that was known of the path; one without takes the path out of
// the table.
void TraceReport::node(const NodeFrame& frame) {
    if (frame.node) {
        nodes_[frame.path] = *frame.node;
    } else {
        nodes_.erase(frame.path);
    }
}

void TraceReport::print_trace(std::ostream& out) {
    // The count includes lines that the spool may then fail to give back.
    out << "\ntrace: " << calls_ << " file calls on /sys/power, in order\n";
    if (!spool_.copy_to(out)) {
        out << "  (the rest of the trace is lost: " << spool_.why() << ")\n";
    }
}

void TraceReport::print_simulated_nodes(std::ostream& out) const {
    std::vector<NodeRow> rows;
    const auto add = [&rows](const std::string& path, const sim::Node& node) {
        rows.push_back({shown(path), std::string(state_name(node.state)), node.writes, node.last_value});
    };
    // The default device's nodes in the table's order, then the others.
    const auto on_device = [](std::string_view path) {
        // Has to agree with the loop over the table below: a path accepted here is skipped by the
        // second loop, so a mismatch would list a node twice or not at all. Hence the exact
        // comparison of the paths.
        const sim::TableNode* entry = sim::table_node(path);
        return entry != nullptr && entry->path == path && sim::on_default_device(*entry);
    };
    for (const sim::TableNode& entry : sim::kNodeTable) {
        if (const auto it = nodes_.find(std::string(entry.path));
            it != nodes_.end() && sim::on_default_device(entry)) {
            add(it->first, it->second);
        }
    }
    // What is left comes in the map's order, sorted by path.
    for (const auto& [path, state] : nodes_) {
        if (!on_device(path)) {
            add(path, state);
        }
    }
    out << "\nnodes: state, accepted writes, last value\n";
    print_rows(out, rows);
}

void TraceReport::print_real_nodes(std::ostream& out) const {
    std::vector<NodeRow> rows(real_rows_.size());
    std::transform(real_rows_.begin(), real_rows_.end(), rows.begin(), [](const RealRow& row) {
        // The path was escaped when its row was made and is copied as it is; the value is still
        // raw and gets escaped in print_rows.
        return NodeRow{row.path, row.opened ? "opened" : "not opened", row.writes, row.value};
    });
    out << "\nnodes: this machine's files: opened or not, accepted writes, last value\n";
    print_rows(out, rows);
    out << "\n" << failed_opens_ << " of " << opens_ << " opens failed.";
    // Refused opens (EACCES: nodes the user may not write) are no sign of a PC.
    if (opens_ > 0 && absent_opens_ == opens_) {
        // With 5 opens that all failed with ENOENT this is printed; if one of them failed with
        // EACCES, the count is 4 of 5 and it is not. A run without opens is excluded, since 0
        // would equal 0.
        out << " This machine has none of the device's nodes: on a PC that is the correct\n"
               "result, and the module logged each failed open as it would on such a device.";
    }
    out << '\n';
}

}  // namespace powerhost
