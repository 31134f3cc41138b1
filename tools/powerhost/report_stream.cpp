// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/report_stream.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace powerhost {

namespace {

using Shared64 = std::atomic_ref<std::uint64_t>;
using Shared32 = std::atomic_ref<std::uint32_t>;

// Raw system calls: in the module's process the simulated device interposes
// write(), and the writer may be called with the device's lock held.
void ring(int fd) {
    const char byte = 1;
    while (syscall(SYS_write, fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void futex_wait(std::uint32_t* word, std::uint32_t expected) {
    // A bounded wait: a wake that comes before the wait starts is never lost for long.
    const timespec limit{0, 20000000};
    (void)syscall(SYS_futex, word, FUTEX_WAIT, expected, &limit, nullptr, 0);
}

void futex_wake(std::uint32_t* word) { (void)syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

}  // namespace

ReportStream::ReportStream(std::string& error) {
    // A memory file rather than an anonymous mapping: sealed, it keeps its
    // size whoever reaches it (the module's code can, through
    // /proc/self/map_files), where a truncated one would end powerhost's
    // reader with SIGBUS.
    memory_fd_ = memfd_create("powerhost-report-stream", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory_fd_ < 0 || ftruncate(memory_fd_, sizeof(Shared)) != 0 ||
        fcntl(memory_fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        const int why = errno;
        error = std::string("cannot make memory for the module's process: ") + std::strerror(why);
        if (why == EFBIG) {
            error += ": a file-size limit (ulimit -f) below the report stream's " +
                     std::to_string(sizeof(Shared) >> 20) + " MiB";
        }
        return;
    }
    void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd_, 0);
    if (mapped == MAP_FAILED) {
        error = std::string("cannot map memory for the module's process: ") + std::strerror(errno);
        return;
    }
    shared_ = new (mapped) Shared;  // a new file is all zeros
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe for the module's process: ") + std::strerror(errno);
        return;
    }
    doorbell_read_ = ends[0];
    doorbell_write_ = ends[1];
}

ReportStream::ReportStream(int memory_fd, int doorbell_fd, int lowest_fd, std::string& error) {
    struct stat file {};
    if (fstat(memory_fd, &file) != 0 || file.st_size != static_cast<off_t>(sizeof(Shared))) {
        error = "the report stream's memory is not there, or not of its size";
        return;
    }
    void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd, 0);
    close(memory_fd);
    if (mapped == MAP_FAILED) {
        error = std::string("cannot map the report stream: ") + std::strerror(errno);
        return;
    }
    shared_ = static_cast<Shared*>(mapped);
    // Out of the low numbers, which the module's nodes get as they would in
    // a process of their own, and not inherited by what the module executes.
    doorbell_write_ = fcntl(doorbell_fd, F_DUPFD_CLOEXEC, lowest_fd);
    close(doorbell_fd);
    if (doorbell_write_ < 0) {
        error = std::string("cannot move the report stream's doorbell: ") + std::strerror(errno);
    }
}

ReportStream::~ReportStream() {
    if (shared_ != nullptr) {
        munmap(shared_, sizeof(Shared));
    }
    for (const int fd : {memory_fd_, doorbell_read_, doorbell_write_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ReportStream::write(const void* bytes, std::size_t size) {
    const auto* from = static_cast<const char*>(bytes);
    const std::uint64_t written = Shared64(shared_->written).load(std::memory_order_relaxed);
    std::uint64_t at = written;
    while (size > 0) {
        const std::uint64_t taken = Shared64(shared_->taken).load(std::memory_order_acquire);
        const std::size_t space = kCapacity - static_cast<std::size_t>(at - taken);
        if (space == 0) {
            const std::uint32_t takes = Shared32(shared_->takes).load(std::memory_order_acquire);
            Shared32(shared_->writer_waits).store(1, std::memory_order_seq_cst);
            if (Shared64(shared_->taken).load(std::memory_order_seq_cst) == taken) {
                if (Shared32(shared_->rung).exchange(1) == 0) {
                    ring(doorbell_write_);
                }
                futex_wait(&shared_->takes, takes);
            }
            Shared32(shared_->writer_waits).store(0, std::memory_order_relaxed);
            continue;
        }
        const std::size_t count = std::min(size, space);
        const std::size_t start = static_cast<std::size_t>(at % kCapacity);
        const std::size_t first = std::min(count, kCapacity - start);
        std::memcpy(shared_->data + start, from, first);
        std::memcpy(shared_->data, from + first, count - first);
        at += count;
        from += count;
        size -= count;
        Shared64(shared_->written).store(at, std::memory_order_release);
        if (at - taken >= kCapacity / 2 && Shared32(shared_->rung).exchange(1) == 0) {
            ring(doorbell_write_);
        }
    }
}

bool ReportStream::take(std::string& out) {
    const std::uint64_t written = Shared64(shared_->written).load(std::memory_order_acquire);
    if (written < taken_ || written - taken_ > kCapacity) {
        return false;
    }
    const auto count = static_cast<std::size_t>(written - taken_);
    if (count == 0) {
        return true;
    }
    const std::size_t start = static_cast<std::size_t>(taken_ % kCapacity);
    const std::size_t first = std::min(count, kCapacity - start);
    out.append(shared_->data + start, first);
    out.append(shared_->data, count - first);
    // Before the writer may write there again.
    std::memset(shared_->data + start, 0, first);
    std::memset(shared_->data, 0, count - first);
    taken_ = written;
    Shared64(shared_->taken).store(written, std::memory_order_seq_cst);
    Shared32(shared_->takes).fetch_add(1, std::memory_order_seq_cst);
    if (Shared32(shared_->writer_waits).load(std::memory_order_seq_cst) != 0) {
        futex_wake(&shared_->takes);
    }
    return true;
}

void ReportStream::take_regardless(std::string& out) {
    const std::size_t start = static_cast<std::size_t>(taken_ % kCapacity);
    out.append(shared_->data + start, kCapacity - start);
    out.append(shared_->data, start);
}

void ReportStream::answer_doorbell() {
    // One read, not reads until it is empty: the module's code can keep it
    // full, and the reader has its clock and its other descriptors to see to.
    // The writer rings with one byte, so one read empties it otherwise.
    char bytes[4096];
    (void)read(doorbell_read_, bytes, sizeof bytes);
    Shared32(shared_->rung).store(0, std::memory_order_seq_cst);
}

void ReportStream::keep_reader_end_only() {
    for (int* fd : {&memory_fd_, &doorbell_write_}) {
        close(*fd);
        *fd = -1;
    }
}

}  // namespace powerhost
