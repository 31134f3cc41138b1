// SPDX-License-Identifier: Apache-2.0
// Input shown in messages: quotes, backslashes and control bytes escaped, so
// that what is shown reads back as one text, also in text that is otherwise
// plain (most text, a path, takes a quicker way with nothing to escape).
#include "tools/powerhost/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shown {
    std::string text;
    std::string quoted;  // quoted(text)
    std::string shown;   // shown(text)
};

TEST(QuoteTest, QuotesBackslashesAndControlBytesAreEscaped) {
    const Shown cases[] = {
        {"fb_status", R"("fb_status")", "fb_status"},
        {"", R"("")", R"("")"},
        // One byte to escape in text that is otherwise plain.
        {R"(say "hi")", R"("say \"hi\"")", R"(say \"hi\")"},
        {R"(a\x1b)", R"("a\\x1b")", R"(a\\x1b)"},
        {"a\x1b", R"("a\x1b")", R"(a\x1b)"},
        {"a\tb\n", R"("a\tb\n")", R"(a\tb\n)"},
    };
    for (const Shown& c : cases) {
        EXPECT_EQ(powerhost::quoted(c.text), c.quoted) << c.shown;
        EXPECT_EQ(powerhost::shown(c.text), c.shown) << c.shown;
    }
}

}  // namespace
