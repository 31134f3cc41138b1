// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "tools/powerhost/checked_output.h"
#include "tools/powerhost/end_signals.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/report_stream_memory.h"

namespace powerhost {
namespace {

// How often the stream is read when the writer has not rung: it rings only
// when half full, to stay clear of system calls.
constexpr int kTickMs = 20;
// Chunks of 4 KiB that empty a pipe once nothing writes to it: no pipe holds more.
constexpr int kDrainChunks = 1024;
// The module's own text held back while a line of the report is taken in
// parts: a ring's worth, as much as one take of the frames can bring.
constexpr std::size_t kMostModuleTextHeld = POWERHOST_STREAM_CAPACITY;
// Unloading comes only before this place: after a refused record.
constexpr std::uint64_t kRecordPrintPlace = stage_place(Stage::record_print, 0, 0, false).value();

// powerhost's own clock, CLOCK_MONOTONIC in nanoseconds.
std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What the module wrote goes on as it is; where standard error fails, nowhere.
void write_error_text(std::string_view text) { (void)write_all(2, text); }

// A pipe from the module's process, read without waiting; closed for good
// once it hangs up, so that poll does not keep waking on it.
class PipeReader {
public:
    explicit PipeReader(int fd) : fd_(fd) {
        if (fd_ >= 0) {
            (void)fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        }
    }
    int fd() const { return open_ ? fd_ : -1; }
    // Hands on each chunk that is there now, up to 64 KiB: a process the
    // module starts can keep it full, and powerhost has its clock to see to.
    // Once the writers are gone, 4 MiB empties any pipe.
    template <typename Take>
    void read_now(Take&& take, int most_chunks = 16) {
        char chunk[4096];
        for (int chunks = 0; open_ && chunks < most_chunks; ++chunks) {
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                open_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                return;
            }
            take(std::string_view(chunk, static_cast<std::size_t>(n)));
        }
    }

private:
    int fd_;
    bool open_ = true;
};

// Whether this run begins with the implicit init: not with --no-init, nor
// when the script has an init of its own.
bool runs_implicit_init(const Supervision& s) { return s.implicit_init && !s.script.has_init(); }

// Where a run stands once every event ran: idle after the last line, or
// after the implicit init when the script has none, or before any event.
std::uint64_t place_when_done(const Supervision& s) {
    const std::size_t events = s.script.items.size();
    const bool implicit_init = runs_implicit_init(s);
    const std::uint32_t last = events > 0      ? static_cast<std::uint32_t>(events - 1)
                               : implicit_init ? kImplicitInit
                                               : kNoEventYet;
    return stage_place(Stage::idle, last, events, implicit_init).value_or(0);
}

class Watcher {
public:
    explicit Watcher(const Supervision& s)
        : s_(s),
          output_(s.output_pipe),
          errors_(s.error_pipe),
          // A limit below a nanosecond is still a limit.
          timeout_ns_(s.timeout > 0 ? std::max<std::int64_t>(1, std::llround(s.timeout * 1e9)) : 0),
          stage_began_(now_ns()),
          stopped_before_stage_(stopped_ns()),
          implicit_init_(runs_implicit_init(s)),
          done_place_(place_when_done(s)) {}

    RunEnd run() {
        while (!decided_) {
            wait();
            take_frames();
            output_.read_now([this](std::string_view bytes) { pass_on_module_text(bytes); });
            errors_.read_now([this](std::string_view bytes) { take_error_text(bytes); });
            flush_output();
            watch_child();
            if (timeout_ns_ > 0 && now_ns() >= deadline()) {
                decide(RunEnd::How::timed_out);
            }
        }
        // Nothing the module started goes on writing while the rest is read.
        end_.processes = s_.processes.end();
        if (end_.how != RunEnd::How::broken_stream && end_.how != RunEnd::How::output_failed) {
            take_frames();
            output_.read_now([this](std::string_view bytes) { pass_on_module_text(bytes); }, kDrainChunks);
        }
        release_module_text();
        if (end_.how != RunEnd::How::output_failed) {
            tell_sandbox();
            flush_output();
        }
        errors_.read_now([this](std::string_view bytes) { take_error_text(bytes); }, kDrainChunks);
        if (!keeping_back_) {
            flush_kept_back();
        }
        return end_;
    }

private:
    // Until something comes in, a signal, the next tick or the deadline.
    void wait() {
        int wait_ms = kTickMs;
        if (timeout_ns_ > 0) {
            const std::int64_t left_ms = (deadline() - now_ns()) / 1000000 + 1;
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left_ms, 0, kTickMs));
        }
        pollfd fds[4] = {{doorbell_open_ ? s_.stream.doorbell() : -1, POLLIN, 0},
                         {output_.fd(), POLLIN, 0},
                         {errors_.fd(), POLLIN, 0},
                         {end_signal_fd(), POLLIN, 0}};
        (void)poll(fds, 4, wait_ms);
        if ((fds[0].revents & POLLIN) != 0) {
            s_.stream.answer_doorbell();
        } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // The module closed the writer's end: the stream is still read each tick.
            doorbell_open_ = false;
        }
        if (end_signal() != 0) {
            decide(RunEnd::How::interrupted);
        }
    }

    // A stage's time counts from when powerhost saw it begin; the time
    // powerhost spent waiting on its own standard output is not the
    // module's, nor the time both were stopped by job control.
    std::int64_t deadline() const {
        return stage_began_ + timeout_ns_ + held_ns_ + (stopped_ns() - stopped_before_stage_);
    }

    // The first cause ends the run; a signal caught before it was decided
    // comes first (its handler has killed the module's processes).
    void decide(RunEnd::How how, int status = 0) {
        if (decided_) {
            return;
        }
        decided_ = true;
        if (end_signal() != 0) {
            how = RunEnd::How::interrupted;
            status = end_signal();
        }
        end_.how = how;
        end_.status = status;
    }

    void broken(std::string why) {
        if (!decided_) {
            end_.broken = std::move(why);
            decide(RunEnd::How::broken_stream);
        }
    }

    void take_frames() {
        if (!s_.stream.take(pending_)) {
            // The frames written before the count went wrong are still
            // decoded, as far as they are frames, so that the stage told is
            // the one the module's process was in.
            s_.stream.take_regardless(pending_);
            (void)decode_frames(pending_, [this](Frame& frame) { handle(frame); });
            broken(!frame_error_.empty()
                       ? frame_error_
                       : "its counts of what it wrote stand behind what was read, or beyond what the stream "
                         "holds");
            return;
        }
        const DecodedFrames decoded = decode_frames(pending_, [this](Frame& frame) { handle(frame); });
        pending_.erase(0, decoded.used);
        if (!decoded.error.empty()) {
            broken(decoded.error);
        } else if (!frame_error_.empty()) {
            broken(frame_error_);
        }
    }

    void handle(Frame& frame) {
        if (!frame_error_.empty()) {
            return;  // the stream broke at an earlier frame of this batch
        }
        if (auto* text = std::get_if<TextFrame>(&frame)) {
            append_controls_escaped(text_, text->text, true);
            if (!text->text.empty()) {
                report_at_line_start_ = text->text.back() == '\n';
            }
            if (report_at_line_start_) {
                release_module_text();
            }
            return;
        }
        if (auto* outcome = std::get_if<OutcomeFrame>(&frame)) {
            // Memory may run out after the outcome was told, at exit say: that
            // one comes whenever it comes. Any other comes once.
            if (end_.outcome && outcome->ending != Ending::out_of_memory) {
                frame_error_ = "a second outcome";
                return;
            }
            // "Every event ran" only once the last of them has.
            if (outcome->ending == Ending::done && place_ != done_place_) {
                frame_error_ = "an outcome that every event ran, before the last of them did";
                return;
            }
            end_.outcome = std::move(*outcome);
            return;
        }
        if (const auto* stage = std::get_if<StageFrame>(&frame)) {
            const auto place =
                stage_place(stage->stage, stage->event, s_.script.items.size(), implicit_init_);
            if (!place) {
                frame_error_ =
                    stage->event == kImplicitInit
                        ? std::string("a stage of an init before the events, which this run has not")
                        : "a stage for event " + std::to_string(stage->event) + ", which the script has not";
                return;
            }
            // A module is unloaded only when its record was refused, which
            // is never once it was printed.
            if (stage->stage == Stage::unloading && place_ >= kRecordPrintPlace) {
                frame_error_ = "an unloading after its record was printed";
                return;
            }
            if (*place <= place_) {
                frame_error_ = "a stage out of the run's order";
                return;
            }
            place_ = *place;
            if (place_ > kRecordPrintPlace) {
                tell_sandbox();
            }
            end_.stage = *stage;
            stage_began_ = now_ns();
            held_ns_ = 0;
            stopped_before_stage_ = stopped_ns();
            if (keeping_back_ && stage->stage != Stage::starting && stage->stage != Stage::loading) {
                keeping_back_ = false;
                flush_kept_back();
            }
        }
        s_.on_frame(frame);
    }

    // What the module's processes write to their standard output, passed on
    // as it is, but between the report's lines: the frames and the pipe are
    // read one after the other, and a line of the report taken in parts
    // would have the module's text inside it. Held no more than
    // kMostModuleTextHeld, in case the report's line never ends.
    void pass_on_module_text(std::string_view bytes) {
        if (report_at_line_start_) {
            text_ += bytes;
            return;
        }
        module_text_held_ += bytes;
        if (module_text_held_.size() >= kMostModuleTextHeld) {
            release_module_text();
        }
    }

    void release_module_text() {
        text_ += module_text_held_;
        module_text_held_.clear();
    }

    // The report's line on a module's process without its sandbox, once:
    // after the device's line, which the module's process sends before it
    // leaves the record's print, or after all it printed in a run that did
    // not get so far (a load that failed, say), whatever the module forged.
    void tell_sandbox() {
        if (!sandbox_told_ && !s_.sandbox_off.empty()) {
            text_ += "sandbox: none (" + s_.sandbox_off + ")\n";
        }
        sandbox_told_ = true;
    }

    // What came in for standard output goes out here alone, so that all
    // the time spent waiting on it is known.
    void flush_output() {
        const std::int64_t before = now_ns();
        const std::int64_t stopped_before = stopped_ns();
        s_.out << text_;
        text_.clear();
        s_.out.flush();
        // A stop while it waited is counted once, as a stop.
        held_ns_ += now_ns() - before - (stopped_ns() - stopped_before);
        if (output_error() != 0) {
            decide(RunEnd::How::output_failed, output_error());
        }
    }

    void take_error_text(std::string_view bytes) {
        if (keeping_back_ && end_.load_errors.size() + bytes.size() <= kLoadErrorsHeldBack) {
            end_.load_errors.append(bytes);
        } else {
            keeping_back_ = false;
            flush_kept_back();
            write_error_text(bytes);
        }
    }

    void flush_kept_back() {
        write_error_text(end_.load_errors);
        end_.load_errors.clear();
    }

    // Looked at, not reaped: the child's number names its group until
    // ProcessTree::end has killed the rest.
    void watch_child() {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(s_.child), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != s_.child) {
            return;
        }
        switch (info.si_code) {
            case CLD_EXITED: decide(RunEnd::How::exited, info.si_status); return;
            case CLD_KILLED:
            case CLD_DUMPED:
                decide(RunEnd::How::signalled, info.si_status);
                end_.core_dumped = info.si_code == CLD_DUMPED;
                return;
            case CLD_STOPPED:
            case CLD_TRAPPED: go_on(info); return;
            default: return;
        }
    }

    // A stopped module is not an ending: it goes on, held to --timeout as
    // ever. Stopped as a tracee of powerhost's (PTRACE_TRACEME), it is let
    // go with the signal it stopped for, unless that signal stops it.
    void go_on(const siginfo_t& stopped) {
        siginfo_t consumed{};
        (void)waitid(P_PID, static_cast<id_t>(s_.child), &consumed, WSTOPPED | WNOHANG);
        const int signal = stopped.si_status;
        const bool stops = signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
        // The signal to deliver travels as ptrace's data argument.
        void* const deliver = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
            static_cast<std::intptr_t>(stops ? 0 : signal));
        if (stopped.si_code == CLD_TRAPPED && ptrace(PTRACE_DETACH, s_.child, nullptr, deliver) == 0) {
            return;
        }
        (void)kill(s_.child, SIGCONT);
    }

    const Supervision& s_;
    PipeReader output_;
    PipeReader errors_;
    const std::int64_t timeout_ns_;
    std::int64_t stage_began_;
    std::int64_t held_ns_ = 0;
    std::int64_t stopped_before_stage_;  // stopped_ns() when the stage began
    const bool implicit_init_;
    std::uint64_t place_ = 0;  // where the run is: starting, from the fork on
    const std::uint64_t done_place_;
    RunEnd end_;
    bool decided_ = false;
    std::string pending_;
    std::string text_;                  // for standard output, from the frames and the module's own pipe
    bool report_at_line_start_ = true;  // the frames' text so far ends a line
    std::string module_text_held_;      // the pipe's, until it does
    std::string frame_error_;
    bool doorbell_open_ = true;
    bool keeping_back_ = true;
    bool sandbox_told_ = false;
};

}  // namespace

RunEnd supervise(const Supervision& supervision) { return Watcher(supervision).run(); }

}  // namespace powerhost
