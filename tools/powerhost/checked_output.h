// SPDX-License-Identifier: Apache-2.0
// Standard output written with write(2) straight from std::cout's buffer,
// keeping the first error: a full disk or a closed output is reported with
// its own reason once, however many writes failed after it.
#ifndef TOOLS_POWERHOST_CHECKED_OUTPUT_H
#define TOOLS_POWERHOST_CHECKED_OUTPUT_H

#include <array>
#include <streambuf>
#include <string_view>

namespace powerhost {

// Writes all of bytes to fd, again after a short write or an interruption
// (but one by a second signal that ends the run); errno of the failure (EIO
// for a write that took nothing), or 0.
int write_all(int fd, std::string_view bytes);

// Writes to a file descriptor with write(2), keeping the first error: once a
// write failed, the rest is dropped, and the first reason is the one told.
class CheckedFile : public std::streambuf {
public:
    explicit CheckedFile(int fd);
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool drain();

    int fd_;
    std::array<char, 8192> buffer_{};
    int error_ = 0;
};

// From now on std::cout writes through it.
void check_standard_output();

// errno of the first failed write; 0 while every write went through.
int output_error();

// Writes out what std::cout holds and closes standard output, as the
// standard tools do before they exit; errno of the first failure, or 0.
int finish_output();

}  // namespace powerhost

#endif
