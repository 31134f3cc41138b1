// SPDX-License-Identifier: Apache-2.0
// Expected trace lines, written the way sim::render prints calls, and a
// comparison that names the first line that differs.
#ifndef TESTS_SUPPORT_TRACE_LINES_H
#define TESTS_SUPPORT_TRACE_LINES_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim/escape.h"

namespace lines {

using Trace = std::vector<std::string>;

std::string mask(int value = 0x14, bool cached = true);
std::string info(std::string_view text);
std::string error(std::string_view text);
std::string opened(std::string_view path);  // a handle of 1 or more
// A failed open shows `error`; the simulated device's missing node is ENOENT.
std::string open_result(std::string_view path, int result, std::string_view error = "ENOENT");
std::string exists(std::string_view path, int result = 0);
std::string wrote(std::string_view path, std::string_view bytes);
// The simulated device's failing node refuses with EINVAL.
std::string write_failed(std::string_view path, std::string_view bytes, std::string_view error = "EINVAL");
std::string closed(std::string_view path);

// The 30 bytes a boost writes: the text, then zeros.
std::string boost_bytes(std::string_view text);

// Lines of one start-up settings row, by the fate of its node.
Trace row(std::string_view path, std::string_view value);
Trace row_missing(std::string_view path, std::string_view value);
Trace row_failing(std::string_view path, std::string_view value);

Trace operator+(Trace a, const Trace& b);

}  // namespace lines

::testing::AssertionResult same_trace(const lines::Trace& actual, const lines::Trace& expected);
#define EXPECT_TRACE(actual, ...) EXPECT_TRUE(same_trace((actual), (__VA_ARGS__)))

#endif
