// SPDX-License-Identifier: Apache-2.0
// The --store-trace file: refused when it is one of the run's own inputs,
// the file standard output or error goes to, or a file either process maps
// (the same file, however it is spelt), made before the first event so that
// an unwritable path fails at once, and written store by store.
#ifndef TOOLS_POWERHOST_STORE_TRACE_FILE_H
#define TOOLS_POWERHOST_STORE_TRACE_FILE_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/powerhost/checked_output.h"

namespace powerhost {

// A file the store trace must not overwrite.
struct KeptFile {
    std::string what;  // "the module", "the script", "the profile x.profile"
    std::string path;  // "-": standard input
    int fd = -1;       // a standard stream's, looked at in place of path
};

// The files a process has mapped, which the store trace would cut to
// nothing under its feet.
struct MappedFiles {
    std::string process;  // "powerhost's process"
    std::string maps;     // as /proc/PID/maps lists them
};

class StoreTraceFile {
public:
    StoreTraceFile() = default;
    ~StoreTraceFile();
    StoreTraceFile(const StoreTraceFile&) = delete;
    StoreTraceFile& operator=(const StoreTraceFile&) = delete;

    // Empty when the file is made; otherwise the message.
    std::string create(const std::string& path, const std::vector<KeptFile>& kept,
                       const std::vector<MappedFiles>& mapped);
    // Null before create().
    std::ostream* stream() { return stream_.get(); }
    // Writes out what is held and closes the file; the message when that failed.
    std::string finish();

private:
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<CheckedFile> file_;
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace powerhost

#endif
