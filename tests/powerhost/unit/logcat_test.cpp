// SPDX-License-Identifier: Apache-2.0
// The log line layout on its own.
#include "tools/powerhost/logcat.h"

#include <android/log.h>
#include <gtest/gtest.h>

using powerhost::logcat_lines;

namespace {

// Checks the text logcat_lines makes from a stamp, a priority, a tag and a message, against whole
// expected lines. The fixed stamp makes the output repeatable; its two numbers are padded on the
// left to five columns.
const powerhost::LogStamp kStamp{"03-04 05:06:07.089", "812", "99"};

TEST(LogcatLayoutTest, ThreadtimeFields) {
    EXPECT_EQ(logcat_lines(kStamp, ANDROID_LOG_INFO, "TAVIK PowerHAL", "TAVIK power HAL initing."),
              "03-04 05:06:07.089   812    99 I TAVIK PowerHAL: TAVIK power HAL initing.\n");
}

// The tag "pw" gets six spaces, so the colons of short tags line up.
TEST(LogcatLayoutTest, ShortTagsArePaddedToEight) {
    EXPECT_EQ(logcat_lines(kStamp, ANDROID_LOG_ERROR, "pw", "x"),
              "03-04 05:06:07.089   812    99 E pw      : x\n");
}

TEST(LogcatLayoutTest, OneTrailingNewlineIsTheMessagesEnd) {
    EXPECT_EQ(logcat_lines(kStamp, ANDROID_LOG_ERROR, "T", "Error opening /sys/power/x -1\n"),
              "03-04 05:06:07.089   812    99 E T       : Error opening /sys/power/x -1\n");
    // A second one is an empty line of the message.
    EXPECT_EQ(logcat_lines(kStamp, ANDROID_LOG_INFO, "T", "a\n\n"),
              "03-04 05:06:07.089   812    99 I T       : a\n"
              "03-04 05:06:07.089   812    99 I T       : \n");
}

TEST(LogcatLayoutTest, EachLineOfAMessageGetsItsOwnPrefix) {
    EXPECT_EQ(logcat_lines(kStamp, ANDROID_LOG_WARN, "T", "one\ntwo"),
              "03-04 05:06:07.089   812    99 W T       : one\n"
              "03-04 05:06:07.089   812    99 W T       : two\n");
}

// Escaping comes before padding: the three-byte tag becomes six characters and gets two spaces.
// Quotes and backslashes pass unchanged. The literal is split after \x07 because the b behind it
// would otherwise be read as a hex digit.
TEST(LogcatLayoutTest, ControlBytesOfTheTagAndMessageAreEscapedAndTheTagPaddedAsShown) {
    // DEL and the bytes above it are control bytes too: 0x9b starts an escape
    // sequence on some terminals.
    EXPECT_EQ(logcat_lines(kStamp, ANDROID_LOG_ERROR, "t\x1bg",
                           "a\x07"
                           "b\tc\rd\x7f\x9b\n\"e\\"),
              "03-04 05:06:07.089   812    99 E t\\x1bg  : a\\x07b\\tc\\x0dd\\x7f\\x9b\n"
              "03-04 05:06:07.089   812    99 E t\\x1bg  : \"e\\\n");
}

// The clock's value can't be predicted, so only its width of 18 characters is checked, which keeps
// columns aligned with either stamp.
TEST(LogcatLayoutTest, CurrentStampHasTheLayoutsWidth) {
    const auto stamp = powerhost::current_stamp();
    EXPECT_EQ(stamp.time.size(), std::string("MM-DD HH:MM:SS.mmm").size());
    EXPECT_EQ(stamp.time.size(), powerhost::fixed_stamp().time.size());
}

}  // namespace
