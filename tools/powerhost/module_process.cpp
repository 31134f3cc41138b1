// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/module_process.h"

#include <android/log.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>

#include "sim/simulated_device.h"
#include "tools/powerhost/driver.h"
#include "tools/powerhost/frames.h"
#include "tools/powerhost/loader.h"
#include "tools/powerhost/log_level.h"
#include "tools/powerhost/logcat.h"
#include "tools/powerhost/profile.h"
#include "tools/powerhost/record.h"

namespace powerhost {
namespace {

// Sends what happens to powerhost's process, each frame as it comes: the
// stream is shared memory, so nothing sent is lost if the module crashes.
// Nothing of it reaches powerhost's standard output but through these frames.
class FrameSender final : public StageSink, public sim::DeviceObserver {
public:
    explicit FrameSender(ReportStream& stream) : stream_(stream) {}

    void enter(Stage stage, std::uint32_t event) override { send(StageFrame{stage, event}); }
    void outcome(Ending ending, std::string text = {}) { send(OutcomeFrame{ending, std::move(text)}); }
    // Text for standard output, in frames of at most a frame's text.
    void text(std::string_view text) {
        do {
            send(TextFrame{std::string(text.substr(0, kFrameTextLimit))});
            text.remove_prefix(std::min(text.size(), kFrameTextLimit));
        } while (!text.empty());
    }

    // The log and mask calls are not sent: the log lines travel as text, and
    // the report shows file calls only.
    void traced(const sim::Call& call) override {
        if (call.kind != sim::Call::Kind::log && call.kind != sim::Call::Kind::mask) {
            send(CallFrame{call, call.path.size()});
        }
    }
    void node_changed(const std::string& path, const sim::Node* node) override {
        send(NodeFrame{path, node != nullptr ? std::optional<sim::Node>(*node) : std::nullopt});
    }

private:
    // The module's own threads may write while the main thread enters a
    // stage: one frame at a time goes in, made in one buffer that keeps its room.
    void send(const Frame& frame) {
        const std::lock_guard<std::mutex> lock(mutex_);
        bytes_.clear();
        append_frame(bytes_, frame);
        stream_.write(bytes_.data(), bytes_.size());
    }

    ReportStream& stream_;
    std::mutex mutex_;
    std::string bytes_;
};

// The report's own lines (the record, the events as they run), sent as text
// frames whenever the stream is flushed, and when its buffer is full.
class ReportText final : public std::streambuf {
public:
    explicit ReportText(FrameSender& sender) : sender_(sender) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override {
        (void)sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        if (pptr() != pbase()) {
            sender_.text(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
            setp(buffer_.data(), buffer_.data() + buffer_.size());
        }
        return 0;
    }

private:
    FrameSender& sender_;
    std::array<char, 4096> buffer_{};
};

// Out of memory in this process is told once and ends it: an exception would
// have to cross the module's C frames. The frame is made ahead, while memory
// is there.
ReportStream* g_stream = nullptr;
std::string* g_out_of_memory_frame = nullptr;
FrameSender* g_sender = nullptr;

void out_of_memory() {
    g_stream->write(g_out_of_memory_frame->data(), g_out_of_memory_frame->size());
    _exit(0);
}

void send_log_lines(std::string_view lines) { g_sender->text(lines); }

// Every signal with its default action and none blocked, whatever the
// caller left ignored and whatever powerhost's process blocked while it
// started this one: a module that raises one ends as it would anywhere, a
// fault by its signal for powerhost's process to tell, not caught by
// handlers (a sanitizer's) nor ignored.
void reset_signals() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        (void)sigaction(number, &default_action, nullptr);  // refused for SIGKILL and SIGSTOP
    }
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    // A closed reader of standard output is a failed write, told as such.
    (void)signal(SIGPIPE, SIG_IGN);
}

void set_up_device(const Options& options, FrameSender& sender) {
    sim::SimulatedDevice& device = sim::SimulatedDevice::instance();
    device.reset();
    device.set_mode(options.simulate ? sim::Mode::simulate : sim::Mode::pass_through);
    for (const NodeSetting& setting : options.profile) {
        device.set_node(setting.path, setting.state);
    }
    device.observe(&sender);
    // The module's mask and log lines go to the real libraries, so the log
    // level reaches it the way the platform's log controls do.
    device.pass_mask_through();
    device.forward_logs(true);
    __android_log_set_minimum_priority(options.log_priority);
    print_log_lines(options.fixed_stamps, send_log_lines);
}

// In one write: the record's print sends each write on as it is made, and
// text the module's processes write meanwhile would land inside a line
// written in parts.
void print_device(std::ostream& out, const Options& options) {
    if (!options.simulate) {
        out << "device: this machine's /sys/power (no --simulate): the calls reach the real files\n";
        return;
    }
    std::map<sim::NodeState, int> counts;
    for (const auto& [path, node] : sim::SimulatedDevice::instance().nodes()) {
        ++counts[node.state];
    }
    std::string line = "device: simulated:";
    const char* separator = " ";
    for (const auto& [state, count] : counts) {
        line += separator + std::to_string(count) + ' ' + std::string(state_name(state));
        separator = ", ";
    }
    out << line + '\n';
}

// Loads and drives the module; the ending to send.
void run(const ModuleProcess& process, FrameSender& sender) {
    const Options& options = process.options;
    const LoadResult loaded = load_module(options.module, [&sender](Stage stage) { sender.enter(stage, 0); });
    if (!loaded.module) {
        sender.outcome(Ending::load_refused, loaded.error);
        if (loaded.refused_handle != nullptr) {
            sender.enter(Stage::unloading, 0);
            dlclose(loaded.refused_handle);
        }
        return;
    }
    ReportText text(sender);
    std::ostream out(&text);
    // The record's strings and methods are the module's: a wild pointer
    // crashes here, after the lines before it are out.
    sender.enter(Stage::record_print, 0);
    out << std::unitbuf;
    print_record(out, *loaded.module);
    // Sent before the stage after the record's print: powerhost's process
    // puts its line on the sandbox there, after the device's.
    print_device(out, options);
    out << std::nounitbuf;
    sender.enter(Stage::idle, kNoEventYet);
    out << "log level: " << log_level_name(options.log_priority) << "\n\n";

    const DeviceControl device{options.simulate, options.device_control};
    const DriveOutcome outcome =
        drive(*loaded.module, device, process.script, options.implicit_init, out, sender);
    out.flush();
    // The module stays loaded, as on the device: its kept handles are its own.
    sender.outcome(outcome.refused.empty() ? Ending::done : Ending::event_refused, outcome.refused);
}

}  // namespace

void run_module_process(const ModuleProcess& process) {
    reset_signals();

    static std::string out_of_memory_frame;
    append_frame(out_of_memory_frame, OutcomeFrame{Ending::out_of_memory, {}});
    g_stream = &process.stream;
    g_out_of_memory_frame = &out_of_memory_frame;
    std::set_new_handler(out_of_memory);

    // Never destroyed: the module's destructors run after the process's
    // own, and their file calls are still reported.
    auto* const sender = new FrameSender(process.stream);
    g_sender = sender;
    set_up_device(process.options, *sender);
    run(process, *sender);
    sender->enter(Stage::exiting, 0);
    std::exit(0);
}

}  // namespace powerhost
