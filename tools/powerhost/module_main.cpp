// SPDX-License-Identifier: Apache-2.0
// powerhost-module: the module's process. powerhost's process starts this
// program anew for each run (fork and exec, never a fork that runs on), so
// that it has nothing of powerhost's but what it is handed: the report
// stream, its settings and its standard streams. Linked with the simulated
// device, which powerhost's own program never is. Started with --maps
// alone, it lists what it maps, for powerhost's --store-trace check.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/powerhost/module_process.h"
#include "tools/powerhost/module_program.h"
#include "tools/powerhost/module_settings.h"
#include "tools/powerhost/report_stream.h"
#include "tools/powerhost/text_file.h"

namespace {

using namespace powerhost;

// Its descriptors above the module's own: a module that opens a few dozen
// files still gets the numbers it would get in a process of its own.
constexpr int kLowestOwnFd = 100;

[[noreturn]] void give_up(const std::string& why) {
    (void)std::fprintf(stderr, "%s: %s\n", kModuleProgram, why.c_str());
    _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kMapsArgument) {
        const TextFile maps = read_text_file("/proc/self/maps");
        if (!maps.error.empty()) {
            give_up("/proc/self/maps: " + maps.error);
        }
        const bool written = std::fwrite(maps.text.data(), 1, maps.text.size(), stdout) == maps.text.size();
        return written && std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (argc != 1 || fcntl(kSettingsFd, F_GETFD) < 0) {
        give_up("powerhost starts this program for the module's process; it is not run on its own");
    }
    std::string error;
    ReportStream stream(kStreamMemoryFd, kDoorbellFd, kLowestOwnFd, error);
    if (!error.empty()) {
        give_up(error);
    }
    const std::optional<ModuleSettings> settings = receive_settings(kSettingsFd);
    close(kSettingsFd);
    if (!settings) {
        give_up("its settings are not what powerhost writes");
    }
    run_module_process({settings->options, settings->script, stream});
}
