// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/trace_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/powerhost/checked_output.h"

namespace powerhost {
namespace {

// An unlinked file in TMPDIR (or /tmp); -1 when none can be made.
int temporary_file() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/powerhost-trace.XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(path.c_str());
    }
    return fd;
}

}  // namespace

TraceSpool::~TraceSpool() {
    if (file_ >= 0) {
        close(file_);
    }
}

void TraceSpool::append(std::string_view text) {
    memory_ += text;
    if (memory_.size() >= kInMemory && !stay_in_memory_) {
        spill();
    }
}

// Where no temporary file can be made or written, the trace stays in memory
// from there on.
void TraceSpool::spill() {
    if (file_ < 0) {
        file_ = temporary_file();
    }
    if (file_ >= 0 && write_all(file_, memory_) == 0) {
        spilled_ += memory_.size();
        memory_.clear();
        return;
    }
    // A failed write may have left part of memory_ behind spilled_; only
    // what came before is read back.
    stay_in_memory_ = true;
}

bool TraceSpool::copy_to(std::ostream& out) {
    if (file_ >= 0 && spilled_ > 0) {
        if (lseek(file_, 0, SEEK_SET) != 0) {
            why_ = std::strerror(errno);
            return false;
        }
        char chunk[1 << 16];
        for (std::uint64_t left = spilled_; left > 0;) {
            const ssize_t n =
                read(file_, chunk, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof chunk)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                why_ = n < 0 ? std::strerror(errno) : "the temporary file of the trace was cut short";
                return false;
            }
            out.write(chunk, n);
            left -= static_cast<std::uint64_t>(n);
        }
    }
    out << memory_;
    return true;
}

}  // namespace powerhost
