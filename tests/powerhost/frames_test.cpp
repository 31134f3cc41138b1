// The frames the module's process sends: each reads back as it was written,
// a frame cut short waits for its rest, and a frame whose text claims more
// bytes than the frame holds (a module's wild write) is read no further than
// the frame.
#include "tools/powerhost/frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace powerhost;

namespace {

std::vector<Frame> decoded(std::string_view bytes, std::size_t* used = nullptr) {
    std::vector<Frame> frames;
    const std::size_t n = decode_frames(bytes, [&frames](Frame& frame) { frames.push_back(frame); });
    if (used != nullptr) {
        *used = n;
    }
    return frames;
}

sim::Event write_event() {
    sim::Event e;
    e.kind = sim::Event::Kind::write;
    e.path = "/sys/power/wait_for_fb_status";
    e.arg = 0x241;
    e.fd = 7;
    e.bytes = std::string("1\0\n", 3);
    e.count = 3;
    e.result = -1;
    e.error = 16;
    e.stored = true;
    e.reached_store = true;
    return e;
}

bool same(const sim::Event& a, const sim::Event& b) {
    return a.kind == b.kind && a.path == b.path && a.arg == b.arg && a.fd == b.fd && a.bytes == b.bytes &&
           a.count == b.count && a.result == b.result && a.error == b.error && a.stored == b.stored &&
           a.reached_store == b.reached_store;
}

TEST(FramesTest, EachReadsBackAsItWasWritten) {
    sim::Node node;
    node.state = sim::NodeState::short_write;
    node.last_value = std::string("8\0", 2);
    node.writes = 5;
    std::string bytes;
    append_frame(bytes, StageFrame{Stage::event, 41, 123456789});
    append_frame(bytes, write_event());
    append_frame(bytes, NodeFrame{"/sys/power/loadsteer/touch_boost", node});
    append_frame(bytes, NodeFrame{"/sys/power/loadsteer/launch_event", std::nullopt});
    append_frame(bytes, MessageFrame{"-e 1: \"boost 1\": no"});
    append_frame(bytes, OutcomeFrame{Ending::output_failed, 28, "why"});

    std::size_t used = 0;
    const std::vector<Frame> frames = decoded(bytes, &used);
    EXPECT_EQ(used, bytes.size());
    ASSERT_EQ(frames.size(), 6u);
    const auto& stage = std::get<StageFrame>(frames[0]);
    EXPECT_EQ(stage.stage, Stage::event);
    EXPECT_EQ(stage.event, 41u);
    EXPECT_EQ(stage.at_ns, 123456789);
    EXPECT_TRUE(same(std::get<sim::Event>(frames[1]), write_event()));
    const auto& changed = std::get<NodeFrame>(frames[2]);
    EXPECT_EQ(changed.path, "/sys/power/loadsteer/touch_boost");
    ASSERT_TRUE(changed.node.has_value());
    EXPECT_EQ(changed.node->state, sim::NodeState::short_write);
    EXPECT_EQ(changed.node->last_value, std::string("8\0", 2));
    EXPECT_EQ(changed.node->writes, 5u);
    EXPECT_FALSE(std::get<NodeFrame>(frames[3]).node.has_value());
    EXPECT_EQ(std::get<MessageFrame>(frames[4]).text, "-e 1: \"boost 1\": no");
    const auto& outcome = std::get<OutcomeFrame>(frames[5]);
    EXPECT_EQ(outcome.ending, Ending::output_failed);
    EXPECT_EQ(outcome.error, 28);
    EXPECT_EQ(outcome.text, "why");
}

TEST(FramesTest, AFrameCutShortWaitsForItsRest) {
    std::string bytes;
    append_frame(bytes, MessageFrame{"first"});
    const std::size_t first = bytes.size();
    append_frame(bytes, write_event());
    for (std::size_t cut = first; cut < bytes.size(); ++cut) {
        std::size_t used = 0;
        EXPECT_EQ(decoded(std::string_view(bytes).substr(0, cut), &used).size(), 1u) << cut;
        EXPECT_EQ(used, first) << cut;
    }
}

template <typename T>
void append_raw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A frame made by hand: its kind byte, `head` (the fields before the text),
// a text that says it has a million bytes and has "abcd", and nothing more;
// past the frame, bytes that are not its own.
struct ScribbledFrame {
    std::string bytes;
    std::size_t end = 0;
};
ScribbledFrame scribbled(char kind, const std::string& head) {
    std::string body(1, kind);
    body += head;
    append_raw(body, std::uint32_t{1000000});
    body += "abcd";
    ScribbledFrame frame;
    append_raw(frame.bytes, static_cast<std::uint32_t>(body.size()));
    frame.bytes += body;
    frame.end = frame.bytes.size();
    frame.bytes += std::string(64, 'z');
    return frame;
}

TEST(FramesTest, ATextThatClaimsMoreThanItsFrameIsReadNoFurther) {
    const ScribbledFrame frame = scribbled('\x03', "");  // the message kind: the fourth of the kinds
    std::size_t used = 0;
    const std::vector<Frame> frames = decoded(std::string_view(frame.bytes).substr(0, frame.end), &used);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::get<MessageFrame>(frames[0]).text, "abcd");
    EXPECT_EQ(used, frame.end);
}

TEST(FramesTest, FieldsAfterATextCutAtTheFrameAreNotReadFromBeyondIt) {
    // An event frame whose path is cut: the fields after it are not there,
    // and what follows the frame is not them.
    std::string kind;
    append_raw(kind, sim::Event::Kind::write);
    const ScribbledFrame frame = scribbled('\x01', kind);  // the event kind
    const std::vector<Frame> frames = decoded(std::string_view(frame.bytes).substr(0, frame.end));
    ASSERT_EQ(frames.size(), 1u);
    const auto& event = std::get<sim::Event>(frames[0]);
    EXPECT_EQ(event.path, "abcd");
    EXPECT_EQ(event.arg, 0);
    EXPECT_EQ(event.fd, 0);
    EXPECT_EQ(event.bytes, "");
    EXPECT_EQ(event.count, 0u);
}

}  // namespace
