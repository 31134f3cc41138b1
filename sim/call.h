// SPDX-License-Identifier: Apache-2.0
// One file, log or mask call as the simulated device traced it: a line of
// its trace.
#ifndef SIM_CALL_H
#define SIM_CALL_H

#include <cstddef>
#include <string>

namespace sim {

struct Call {
    enum class Kind { open, access, write, close, log, mask };
    Kind kind{};
    std::string path{};   // node path; tag for log and mask
    int arg = 0;          // open flags, access mode, log priority, mask selector
    int fd = -1;          // write and close
    std::string bytes{};  // written bytes; formatted log text
    std::size_t count = 0;
    long result = 0;             // open, access, write; the mask returned
    int error = 0;               // errno of a failed open, access or write
    bool cached = false;         // mask: the cache held a mask afterwards
    bool reached_store = false;  // write: the node's store was called
};

}  // namespace sim

#endif
