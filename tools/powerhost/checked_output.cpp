// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/checked_output.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "tools/powerhost/end_signals.h"

namespace powerhost {

CheckedFile::CheckedFile(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

CheckedFile::int_type CheckedFile::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int CheckedFile::sync() { return drain() ? 0 : -1; }

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interruption is tried again, unless it was a second signal
        // that ends the run: the write may wait on an output nobody reads.
        if (n < 0 && errno == EINTR && end_signals_caught() < 2) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

bool CheckedFile::drain() {
    if (error_ == 0) {
        error_ = write_all(fd_, std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
}

namespace {

// Never destroyed: std::cout flushes through it in its own teardown at exit,
// which runs after the destructors of function-local statics.
CheckedFile& output() {
    static auto* const checked = new CheckedFile(1);
    return *checked;
}

}  // namespace

void check_standard_output() { std::cout.rdbuf(&output()); }

int output_error() { return output().error(); }

int finish_output() {
    std::cout.flush();
    if (output().error() != 0) {
        return output().error();
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(1) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

}  // namespace powerhost
