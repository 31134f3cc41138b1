// SPDX-License-Identifier: Apache-2.0
// What a long script costs powerhost: the peak resident size of its two
// processes (the larger of them) for a script of init and N events, and that
// less a one-event run's, per event. Runs powerhost as a user would, on a
// script file, with its output thrown away; the trace goes where powerhost
// puts it (a temporary file once it is long).
//
//   script_memory POWERHOST MODULE [EVENTS [EVENT]]   (default 10000000 "hint vsync")
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Run {
    long max_rss_kib = 0;
    double seconds = 0;
    int status = -1;
};

std::string write_script(std::size_t events, const std::string& event) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/script_memory.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    close(fd);
    // Started, so that events reach the device and fill the trace.
    std::ofstream file(path, std::ios::trunc);
    file << "init\n";
    const std::string line = event + "\n";
    for (std::size_t i = 0; i < events; ++i) {
        file << line;
    }
    return path;
}

Run run(const char* powerhost, const char* module, const std::string& script) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        (void)dup2(null, 1);  // dup2 leaves close-on-exec off
        execl(powerhost, powerhost, "--simulate", module, script.c_str(), nullptr);
        _exit(127);
    }
    Run result;
    rusage usage{};
    if (child < 0 || wait4(child, &result.status, 0, &usage) != child) {
        std::perror("powerhost");
        std::exit(1);
    }
    result.max_rss_kib = usage.ru_maxrss;  // the larger of powerhost's two processes
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)std::fprintf(stderr, "usage: %s POWERHOST MODULE [EVENTS [EVENT]]\n", argv[0]);
        return 2;
    }
    const std::size_t events =
        argc > 3 ? static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10)) : 10000000;
    const std::string event = argc > 4 ? argv[4] : "hint vsync";

    const std::string one = write_script(1, event);
    const Run base = run(argv[1], argv[2], one);
    (void)unlink(one.c_str());
    const std::string many = write_script(events, event);
    const Run whole = run(argv[1], argv[2], many);
    (void)unlink(many.c_str());
    if (base.status != 0 || whole.status != 0) {
        (void)std::fprintf(stderr, "script_memory: powerhost failed (status %d, %d)\n", base.status,
                           whole.status);
        return 1;
    }
    const double per_event = events > 0 ? static_cast<double>(whole.max_rss_kib - base.max_rss_kib) * 1024.0 /
                                              static_cast<double>(events)
                                        : 0;
    std::printf("%zu events of \"%s\": peak %.1f MiB (one event: %.1f MiB), %.1f bytes an event, %.2f s\n",
                events, event.c_str(), static_cast<double>(whole.max_rss_kib) / 1024.0,
                static_cast<double>(base.max_rss_kib) / 1024.0, per_event, whole.seconds);
    return 0;
}
