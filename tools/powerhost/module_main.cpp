// SPDX-License-Identifier: Apache-2.0
// powerhost-module: the module's process. powerhost's process starts this
// program anew for each run (fork and exec, never a fork that runs on), so
// that it has nothing of powerhost's but what it is handed: the report
// stream, its settings and its standard streams. Linked with the simulated
// device, which powerhost's own program never is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "tools/powerhost/module_process.h"
#include "tools/powerhost/module_program.h"
#include "tools/powerhost/module_settings.h"
#include "tools/powerhost/report_channel.h"

namespace {

using namespace powerhost;

// Its descriptors above the module's own: a module that opens a few dozen
// files still gets the numbers it would get in a process of its own.
constexpr int kLowestOwnFd = 100;

[[noreturn]] void give_up(const std::string& why) {
    (void)std::fprintf(stderr, "%s: %s\n", kModuleProgram, why.c_str());
    _exit(2);
}

std::string read_settings() {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(kSettingsFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                give_up("cannot read its settings");
            }
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    close(kSettingsFd);
    return bytes;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1 || fcntl(kSettingsFd, F_GETFD) < 0) {
        give_up("powerhost starts this program for the module's process; it is not run on its own");
    }
    std::string error;
    ReportChannel channel(kStreamMemoryFd, kDoorbellFd, kLowestOwnFd, error);
    if (!error.empty()) {
        give_up(error);
    }
    std::optional<ModuleSettings> settings = decode_settings(read_settings());
    if (!settings) {
        give_up("its settings are not what powerhost writes");
    }
    // The settings' copy of the script is gone before the script is parsed:
    // this process holds one copy of it at a time, as powerhost's does.
    const Script script = parse_script(std::move(settings->script));
    run_module_process({settings->options, script, channel, settings->sandbox_off});
}
