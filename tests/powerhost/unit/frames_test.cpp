// SPDX-License-Identifier: Apache-2.0
// The frames the module's process sends: each reads back as it was written,
// a frame cut short waits for its rest, and a frame that no run sends (the
// module scribbled on the stream) stops the decoding with the reason, the
// frames before it handed on and nothing read past its end.
#include "tools/powerhost/frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "tests/support/param_name.h"

using namespace powerhost;

namespace {

// Round-trips frames through append_frame and decode_frames, then feeds the decoder bytes no
// writer would produce. A frame on the stream is a four-byte length followed by a body whose first
// byte is its kind. Good frames come straight from append_frame, while the bad ones are built by
// taking a good body, changing or cutting it, and putting a fresh length in front. The helper
// decoded gathers the outcome of one decoding: the frames handed on, the bytes used, and the
// error, which stays empty both on success and on a frame still incomplete.
struct Decoded {
    std::vector<Frame> frames;
    std::size_t used = 0;
    std::string error;
};

// The callback fills out.frames while decode_frames runs, so the frames handed on before an error
// are kept beside that error.
Decoded decoded(std::string_view bytes) {
    Decoded out;
    const DecodedFrames d = decode_frames(bytes, [&out](Frame& frame) { out.frames.push_back(frame); });
    out.used = d.used;
    out.error = d.error;
    return out;
}

CallFrame write_call() {
    sim::Call e;
    e.kind = sim::Call::Kind::write;
    e.path = "/sys/power/wait_for_fb_status";
    e.arg = 0x241;
    e.fd = 7;
    e.bytes = std::string("1\0\n", 3);
    e.count = 3;
    e.result = -1;
    e.error = 16;
    e.cached = true;
    e.reached_store = true;
    return {e, e.path.size()};
}

bool same(const CallFrame& a, const CallFrame& b) {
    const sim::Call& x = a.call;
    const sim::Call& y = b.call;
    return x.kind == y.kind && x.path == y.path && a.path_size == b.path_size && x.arg == y.arg &&
           x.fd == y.fd && x.bytes == y.bytes && x.count == y.count && x.result == y.result &&
           x.error == y.error && x.cached == y.cached && x.reached_store == y.reached_store;
}

TEST(FramesTest, EachReadsBackAsItWasWritten) {
    sim::Node node;
    node.state = sim::NodeState::short_write;
    node.last_value = std::string("8\0", 2);
    node.writes = 5;
    std::string bytes;
    append_frame(bytes, StageFrame{Stage::event, 41});
    append_frame(bytes, write_call());
    append_frame(bytes, NodeFrame{"/sys/power/loadsteer/touch_boost", node});
    // A node frame may carry no node at all, which must read back as an empty optional and not as
    // a default node.
    append_frame(bytes, NodeFrame{"/sys/power/loadsteer/launch_event", std::nullopt});
    append_frame(bytes, TextFrame{"> boost 1  [-e 1]\n"});
    append_frame(bytes, OutcomeFrame{Ending::event_refused, "-e 1: \"boost 1\": no"});

    const Decoded d = decoded(bytes);
    EXPECT_EQ(d.error, "");
    // With all bytes used, nothing is left that a reader would take for the start of another
    // frame.
    EXPECT_EQ(d.used, bytes.size());
    // An ASSERT, since the lines below index the six frames; std::get then throws if a frame came
    // back as another kind.
    ASSERT_EQ(d.frames.size(), 6u);
    const auto& stage = std::get<StageFrame>(d.frames[0]);
    EXPECT_EQ(stage.stage, Stage::event);
    EXPECT_EQ(stage.event, 41u);
    EXPECT_TRUE(same(std::get<CallFrame>(d.frames[1]), write_call()));
    const auto& changed = std::get<NodeFrame>(d.frames[2]);
    EXPECT_EQ(changed.path, "/sys/power/loadsteer/touch_boost");
    ASSERT_TRUE(changed.node.has_value());
    EXPECT_EQ(changed.node->state, sim::NodeState::short_write);
    EXPECT_EQ(changed.node->last_value, std::string("8\0", 2));
    EXPECT_EQ(changed.node->writes, 5u);
    EXPECT_FALSE(std::get<NodeFrame>(d.frames[3]).node.has_value());
    EXPECT_EQ(std::get<TextFrame>(d.frames[4]).text, "> boost 1  [-e 1]\n");
    const auto& outcome = std::get<OutcomeFrame>(d.frames[5]);
    EXPECT_EQ(outcome.ending, Ending::event_refused);
    EXPECT_EQ(outcome.text, "-e 1: \"boost 1\": no");
}

TEST(FramesTest, AFrameCutShortWaitsForItsRest) {
    std::string bytes;
    append_frame(bytes, TextFrame{"first"});
    const std::size_t first = bytes.size();
    append_frame(bytes, write_call());
    // The cuts run from none of the second frame to all but its last byte, so they also fall
    // inside its four-byte length. In each case used stays at the end of the first frame, which
    // lets a reader keep the remainder and decode again once more has arrived.
    for (std::size_t cut = first; cut < bytes.size(); ++cut) {
        const Decoded d = decoded(std::string_view(bytes).substr(0, cut));
        EXPECT_EQ(d.frames.size(), 1u) << cut;
        EXPECT_EQ(d.used, first) << cut;
        EXPECT_EQ(d.error, "") << cut;
    }
}

// The path is 11 + 2 * 65536 = 131083 bytes long. It comes back as its first 65536 bytes, with
// path_size still 131083, so a reader can tell that it was cut.
TEST(FramesTest, ATextLongerThanAFrameHoldsIsCutAndItsLengthTravelsBeside) {
    CallFrame long_path = write_call();
    long_path.call.path = "/sys/power/" + std::string(kFrameTextLimit * 2, 'x');
    long_path.path_size = long_path.call.path.size();
    std::string bytes;
    append_frame(bytes, long_path);
    EXPECT_LE(bytes.size(), kFrameLimit);
    const Decoded d = decoded(bytes);
    ASSERT_EQ(d.frames.size(), 1u) << d.error;
    const auto& call = std::get<CallFrame>(d.frames[0]);
    EXPECT_EQ(call.call.path, long_path.call.path.substr(0, kFrameTextLimit));
    EXPECT_EQ(call.path_size, long_path.call.path.size());
}

template <typename T>
void append_raw(std::string& out, const T& value) {
    // Copies the value's bytes in the machine's own order, so T must be a plain type without
    // pointers or padding.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A frame of this body, as a writer would put it: its length, then the body.
std::string framed(const std::string& body) {
    // The length counts the body alone, not its own four bytes: a body of 2 bytes makes a frame of
    // 6.
    std::string out;
    append_raw(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// The claimed length is given apart from the bytes, so a text can announce more than follows it.
std::string text_field(std::uint32_t claimed, const std::string& bytes) {
    std::string out;
    append_raw(out, claimed);
    return out + bytes;
}

// The body of a good frame of each kind, made by append_frame, with one
// byte or field changed.
std::string body_of(const Frame& frame) {
    std::string bytes;
    append_frame(bytes, frame);
    return bytes.substr(sizeof(std::uint32_t));
}

struct Malformed {
    const char* name;
    std::string bytes;  // the frame that is not one a run sends
    std::string error;  // what decoding says of it
    // Makes a failure print the case's name where gtest would otherwise dump the struct's raw
    // bytes.
    friend std::ostream& operator<<(std::ostream& os, const Malformed& m) { return os << m.name; }
};

// Takes the body by value, so one good body serves several cases. The index must lie inside the
// body, as operator[] doesn't check it.
std::string with_byte(std::string body, std::size_t at, char value) {
    body[at] = value;
    return body;
}

std::vector<Malformed> malformed_frames() {
    const std::string stage = body_of(StageFrame{Stage::idle, 3});
    const std::string call = body_of(write_call());
    sim::Node node;
    node.writes = 1;
    const std::string node_frame = body_of(NodeFrame{"/sys/power/x", node});
    const std::string outcome = body_of(OutcomeFrame{Ending::done, {}});
    std::string four_gib;
    append_raw(four_gib, std::uint32_t{0xffffffff});
    return {
        {"EmptyBody", framed(""), "a frame of 0 bytes"},
        {"LongerThanAnyFrame", four_gib + "x", "a frame of 4294967295 bytes"},
        {"UnknownKind", framed("\x09"), "a frame of kind 9, which names none"},
        {"KindJustPastTheLast", framed("\x05"), "a frame of kind 5, which names none"},
        {"StageBeyondTheLast", framed(with_byte(stage, 1, 42)), "a stage 42, which names none"},
        {"StageCutShort", framed(stage.substr(0, 3)), "a frame cut short inside its fields"},
        // The log and mask calls are never sent.
        {"LogCall", framed(with_byte(call, 1, 4)), "a file call kind 4, which names none"},
        {"CallFlags", framed(with_byte(call, call.size() - 1, 4)), "call flags 4, which names none"},
        {"NodeState", framed(with_byte(node_frame, node_frame.size() - 13, 77)),
         "a node state 77, which names none"},
        {"NodePresence", framed(with_byte(node_frame, 1 + 4 + 12, 2)),
         "a node's presence 2, which names none"},
        {"Ending", framed(with_byte(outcome, 1, 9)), "an ending 9, which names none"},
        {"TextClaimsMoreThanTheFrame", framed(std::string("\x03") + text_field(1000000, "abcd")),
         "a text of 1000000 bytes in a frame that holds 4"},
        // Within what any text may hold, one byte past this frame's end.
        {"TextClaimsOneByteMoreThanTheFrame", framed(std::string("\x03") + text_field(5, "abcd")),
         "a text of 5 bytes in a frame that holds 4"},
        {"TextClaimsMoreThanAnyText",
         framed(std::string("\x03") + text_field(kFrameTextLimit + 1, std::string(kFrameTextLimit + 1, 'a'))),
         "a text of 65537 bytes in a frame that holds 65536"},
        {"BytesLeftOver", framed(stage + "zz"), "2 bytes left over at a frame's end"},
        // The longest frame is read (and then refused for what it holds); one byte more is not.
        {"AsLongAsAFrameMayBe", framed(stage + std::string(kFrameLimit - stage.size(), 'z')),
         std::to_string(kFrameLimit - stage.size()) + " bytes left over at a frame's end"},
        {"OneBytePastTheLongest", framed(stage + std::string(kFrameLimit + 1 - stage.size(), 'z')),
         "a frame of " + std::to_string(kFrameLimit + 1) + " bytes"},
        // The first fault is the reason, not what it led to further on.
        {"AFaultThenCutShort", framed(with_byte(call, 1, 4).substr(0, 10)),
         "a file call kind 4, which names none"},
    };
}

class MalformedFrameTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedFrameTest, StopsTheDecodingWithItsReasonAfterTheFramesBefore) {
    const Malformed& m = GetParam();
    std::string bytes;
    append_frame(bytes, TextFrame{"before"});
    const std::size_t before = bytes.size();
    bytes += m.bytes;
    // After it, a good frame: decoding must not go on to it.
    append_frame(bytes, TextFrame{"after"});
    const Decoded d = decoded(bytes);
    EXPECT_EQ(d.error, m.error);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(std::get<TextFrame>(d.frames[0]).text, "before");
    // The bad frame isn't counted as used, so the position points at its first byte.
    EXPECT_EQ(d.used, before);
}

INSTANTIATE_TEST_SUITE_P(Frames, MalformedFrameTest, ::testing::ValuesIn(malformed_frames()), param_name);

}  // namespace
