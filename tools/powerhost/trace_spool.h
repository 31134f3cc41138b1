// SPDX-License-Identifier: Apache-2.0
// The trace's printed lines, kept until the run is over: in memory while
// small, then in an unlinked temporary file, so that a run of millions of
// events does not hold its whole trace in memory.
#ifndef TOOLS_POWERHOST_TRACE_SPOOL_H
#define TOOLS_POWERHOST_TRACE_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace powerhost {

class TraceSpool {
public:
    TraceSpool() = default;
    ~TraceSpool();
    TraceSpool(const TraceSpool&) = delete;
    TraceSpool& operator=(const TraceSpool&) = delete;

    void append(std::string_view text);
    // Writes everything appended to out; false when the temporary file could
    // not be read back (why() says why).
    bool copy_to(std::ostream& out);
    const std::string& why() const { return why_; }

    static constexpr std::size_t kInMemory = std::size_t{8} << 20;

private:
    void spill();

    std::string memory_;
    int file_ = -1;              // the temporary file, once memory_ outgrew kInMemory
    std::uint64_t spilled_ = 0;  // what the file holds, in front of memory_
    bool stay_in_memory_ = false;
    std::string why_;
};

}  // namespace powerhost

#endif
