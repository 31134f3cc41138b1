#include "tools/powerhost/checked_output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <streambuf>

namespace powerhost {
namespace {

class CheckedOutput : public std::streambuf {
public:
    CheckedOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    // Once a write failed, the rest is dropped: the first reason is the one told.
    bool drain() {
        const char* at = pbase();
        while (error_ == 0 && at < pptr()) {
            const ssize_t n = ::write(1, at, static_cast<std::size_t>(pptr() - at));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                break;
            }
            at += n;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return error_ == 0;
    }

    std::array<char, 8192> buffer_{};
    int error_ = 0;
};

// Never destroyed: std::cout flushes through it in its own teardown at exit,
// which runs after the destructors of function-local statics.
CheckedOutput& output() {
    static auto* const checked = new CheckedOutput();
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
