// SPDX-License-Identifier: Apache-2.0
// What the module's process tells powerhost's: a byte stream in memory that
// both share, so that whatever was written before a crash, a hang or an exit
// is still there to read after it. One writer, one reader; made before the
// module's process is started.
// The writer seldom makes a system call: only when the stream is half full
// (the doorbell, so that the reader drains it) or full (it then waits).
// The writer runs beside the module's code, which can write any byte of the
// shared memory: the reader keeps its own count of what it took, checks the
// writer's against it, and copies the bytes out before anything reads them.
// The module's program maps the memory from the descriptor it inherits.
#ifndef TOOLS_POWERHOST_REPORT_STREAM_H
#define TOOLS_POWERHOST_REPORT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/powerhost/report_stream_memory.h"

namespace powerhost {

class ReportStream {
public:
    // What the stream holds at most before the writer waits.
    static constexpr std::size_t kCapacity = POWERHOST_STREAM_CAPACITY;

    // powerhost's process makes it: the memory, sealed at its size so that no
    // one can shrink it under the reader, and the doorbell. Empty error on
    // success, otherwise why the stream could not be made.
    explicit ReportStream(std::string& error);
    // The module's program takes up the writer's end it was started with:
    // the memory's descriptor (mapped, then closed) and the doorbell's,
    // which moves to lowest_fd or above, closed in what the module executes.
    ReportStream(int memory_fd, int doorbell_fd, int lowest_fd, std::string& error);
    ~ReportStream();
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Writer: appends the bytes, waiting while the stream is full.
    void write(const void* bytes, std::size_t size);
    // Reader: appends whatever has been written since the last take to out;
    // false, appending nothing, when the writer's count is behind what was
    // taken or more than the stream holds ahead of it.
    bool take(std::string& out);
    // Reader, once take refused: appends the whole ring from the reader's own
    // count on, whatever the writer's count says. The reader zeroes what it
    // takes, so that a writer's frames written before its count went wrong
    // end where a length of 0 comes; anything else is the module's.
    void take_regardless(std::string& out);

    // Readable when the writer rang; the reader then answers it and takes.
    int doorbell() const { return doorbell_read_; }
    void answer_doorbell();
    // What the module's process is started with; closed once it has them.
    int memory_fd() const { return memory_fd_; }
    int writer_end() const { return doorbell_write_; }
    void keep_reader_end_only();

    // The shared memory, as the module's code can reach it too: for the
    // tests and the fuzzer that play a writer who scribbles on it.
    powerhost_stream_memory& memory() { return *shared_; }

private:
    using Shared = powerhost_stream_memory;
    Shared* shared_ = nullptr;
    std::uint64_t taken_ = 0;  // the reader's own count, never read back from shared memory
    int memory_fd_ = -1;
    int doorbell_read_ = -1;
    int doorbell_write_ = -1;
};

}  // namespace powerhost

#endif
