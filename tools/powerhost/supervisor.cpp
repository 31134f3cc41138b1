#include "tools/powerhost/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "tools/powerhost/checked_output.h"

namespace powerhost {
namespace {

constexpr int kTickMs = 20;
// The dynamic loader's last words are short; past this, the text is the
// module's own and goes straight on.
constexpr std::size_t kKeptBack = std::size_t{64} << 10;

// What the module wrote goes on as it is; where standard error fails, nowhere.
void write_error_text(std::string_view text) { (void)write_all(2, text); }

class Watcher {
public:
    explicit Watcher(const Supervision& s) : s_(s) {}

    RunEnd run() {
        (void)fcntl(s_.error_pipe, F_SETFL, fcntl(s_.error_pipe, F_GETFL) | O_NONBLOCK);
        while (true) {
            pollfd fds[2] = {{s_.channel.doorbell(), POLLIN, 0},
                             {error_open_ ? s_.error_pipe : -1, POLLIN, 0}};
            (void)poll(fds, 2, wait_ms());
            if ((fds[0].revents & POLLIN) != 0) {
                s_.channel.answer_doorbell();
            }
            take_frames();
            take_errors();
            int status = 0;
            const pid_t done = waitpid(s_.child, &status, WNOHANG);
            if (done == s_.child) {
                ended(status);
                break;
            }
            if (overdue()) {
                kill(s_.child, SIGKILL);
                while (waitpid(s_.child, &status, 0) < 0 && errno == EINTR) {
                }
                end_.how = RunEnd::How::timed_out;
                break;
            }
        }
        // What was written before the end is all still there.
        take_frames();
        take_errors();
        if (!keeping_back_) {
            flush_kept_back();
        }
        return end_;
    }

private:
    int wait_ms() const {
        if (s_.timeout <= 0 || !module_may_run(end_.stage.stage)) {
            return kTickMs;
        }
        const std::int64_t left = deadline() - monotonic_ns();
        return static_cast<int>(std::clamp<std::int64_t>(left / 1000000 + 1, 0, kTickMs));
    }
    std::int64_t deadline() const { return end_.stage.at_ns + static_cast<std::int64_t>(s_.timeout * 1e9); }
    bool overdue() const {
        return s_.timeout > 0 && module_may_run(end_.stage.stage) && monotonic_ns() >= deadline();
    }

    void take_frames() {
        s_.channel.take(pending_);
        const std::size_t used = decode_frames(pending_, [this](Frame& frame) { handle(frame); });
        pending_.erase(0, used);
    }

    void handle(Frame& frame) {
        if (const auto* stage = std::get_if<StageFrame>(&frame)) {
            end_.stage = *stage;
            if (keeping_back_ && stage->stage != Stage::starting && stage->stage != Stage::loading) {
                keeping_back_ = false;
                flush_kept_back();
            }
        } else if (auto* message = std::get_if<MessageFrame>(&frame)) {
            std::cerr << "powerhost: " << message->text << '\n';
            return;
        } else if (auto* outcome = std::get_if<OutcomeFrame>(&frame)) {
            end_.outcome = std::move(*outcome);
            return;
        }
        s_.on_frame(frame);
    }

    void take_errors() {
        char chunk[4096];
        while (error_open_) {
            const ssize_t n = read(s_.error_pipe, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // Nothing more for now: a process the module started may hold it open.
                error_open_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                return;
            }
            if (keeping_back_ && end_.load_errors.size() + static_cast<std::size_t>(n) <= kKeptBack) {
                end_.load_errors.append(chunk, static_cast<std::size_t>(n));
            } else {
                keeping_back_ = false;
                flush_kept_back();
                write_error_text(std::string_view(chunk, static_cast<std::size_t>(n)));
            }
        }
    }

    void flush_kept_back() {
        write_error_text(end_.load_errors);
        end_.load_errors.clear();
    }

    void ended(int status) {
        if (WIFSIGNALED(status)) {
            end_.how = RunEnd::How::signalled;
            end_.status = WTERMSIG(status);
            end_.core_dumped = WCOREDUMP(status);
        } else {
            end_.how = RunEnd::How::exited;
            end_.status = WEXITSTATUS(status);
        }
    }

    const Supervision& s_;
    RunEnd end_;
    std::string pending_;
    bool error_open_ = true;
    bool keeping_back_ = true;
};

}  // namespace

RunEnd supervise(const Supervision& supervision) { return Watcher(supervision).run(); }

}  // namespace powerhost
