// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/frames.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace powerhost {
namespace {

// A frame is its length (4 bytes), its kind (1 byte) and its fields, each in
// the byte order of this machine: both ends are the same program.
enum class Kind : std::uint8_t { stage, call, node, text, outcome };

// Appends raw fields to a string it does not own. Nothing in the output marks a field's type, so
// Decoder has to read the same widths in the same order.
class Encoder {
public:
    explicit Encoder(std::string& out) : out_(out) {}

    // A std::string passed as it is would pick this template and have its object bytes copied, not
    // its text; that is why callers wrap strings in std::string_view.
    template <typename T>
    void put(T value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out_.append(bytes, sizeof value);
    }
    void put(std::string_view text) {
        // Cut without notice, so that Decoder::text(), which refuses anything longer, accepts what
        // is sent. "abc" takes 7 bytes: a 4-byte count of 3, then the letters.
        text = text.substr(0, kFrameTextLimit);
        put(static_cast<std::uint32_t>(text.size()));
        out_.append(text);
    }

private:
    std::string& out_;
};

// Reads a frame's fields; the first field that is not there, or does not
// hold a value its type allows, stops it with the reason.
class Decoder {
public:
    explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

    // When too few bytes are left it records the error, consumes nothing and returns zero. The
    // caller reads on regardless, so a value means nothing until finish() has returned empty.
    template <typename T>
    T get() {
        T value{};
        if (bytes_.size() < sizeof value) {
            fail("a frame cut short inside its fields");
        } else {
            std::memcpy(&value, bytes_.data(), sizeof value);
            bytes_.remove_prefix(sizeof value);
        }
        return value;
    }
    std::string text() {
        // A count that is itself cut short reads as 0: the text comes back empty and the reason
        // get() recorded stands.
        const std::size_t claimed = get<std::uint32_t>();
        if (claimed > kFrameTextLimit || claimed > bytes_.size()) {
            fail("a text of " + std::to_string(claimed) + " bytes in a frame that holds " +
                 std::to_string(std::min(bytes_.size(), kFrameTextLimit)));
            return {};
        }
        // Copied out of the input, so a decoded frame stays valid after the caller reuses its
        // buffer.
        std::string value(bytes_.substr(0, claimed));
        bytes_.remove_prefix(claimed);
        return value;
    }
    // A one-byte value of 0 to last.
    std::uint8_t byte_up_to(std::uint8_t last, const char* what) {
        const auto raw = get<std::uint8_t>();
        // The bad value is still returned; the recorded error is what keeps the frame from
        // reaching take.
        if (raw > last) {
            fail(std::string(what) + " " + std::to_string(raw) + ", which names none");
        }
        return raw;
    }
    // An enumeration sent as one byte, up to its last value.
    template <typename E>
    E choice(E last, const char* what) {
        // Relies on the enumerators running from 0 to last without gaps. An enumerator added after
        // last is refused until the caller's argument is changed too.
        return static_cast<E>(byte_up_to(static_cast<std::uint8_t>(last), what));
    }
    // Keeps the first reason, since later failures are often only its consequences.
    void fail(std::string why) {
        if (error_.empty()) {
            error_ = std::move(why);
        }
    }
    // The reason the frame is malformed, bytes left over included; empty when it is not.
    std::string finish() {
        if (error_.empty() && !bytes_.empty()) {
            error_ = std::to_string(bytes_.size()) + " bytes left over at a frame's end";
        }
        return error_;
    }

private:
    std::string_view bytes_;
    std::string error_;
};

// Each overload writes the kind byte, then the fields in the order in which decode() reads them; a
// change to one side needs the same change on the other.
struct FrameEncoder {
    Encoder& e;
    void operator()(const StageFrame& f) const {
        e.put(Kind::stage);
        e.put(static_cast<std::uint8_t>(f.stage));
        e.put(f.event);
    }
    void operator()(const CallFrame& f) const {
        const sim::Call& c = f.call;
        e.put(Kind::call);
        e.put(static_cast<std::uint8_t>(c.kind));
        e.put(std::string_view(c.path));
        e.put(f.path_size);
        e.put(c.arg);
        e.put(c.fd);
        e.put(std::string_view(c.bytes));
        e.put(static_cast<std::uint64_t>(c.count));
        e.put(static_cast<std::int64_t>(c.result));
        e.put(c.error);
        // Bit 0 is cached, bit 1 is reached_store; both together give 3, the highest value
        // decode() lets through.
        e.put(static_cast<std::uint8_t>((c.cached ? 1 : 0) | (c.reached_store ? 2 : 0)));
    }
    void operator()(const NodeFrame& f) const {
        e.put(Kind::node);
        e.put(std::string_view(f.path));
        // A presence byte of 0 ends the frame here: no state, value or write count follows.
        e.put(static_cast<std::uint8_t>(f.node.has_value()));
        if (f.node) {
            e.put(static_cast<std::uint8_t>(f.node->state));
            e.put(std::string_view(f.node->last_value));
            e.put(static_cast<std::uint64_t>(f.node->writes));
        }
    }
    void operator()(const TextFrame& f) const {
        e.put(Kind::text);
        e.put(std::string_view(f.text));
    }
    void operator()(const OutcomeFrame& f) const {
        e.put(Kind::outcome);
        e.put(static_cast<std::uint8_t>(f.ending));
        e.put(std::string_view(f.text));
    }
};

// Looks the byte up in kStates instead of testing a range, so the states need not be numbered
// without gaps. The state returned for an unknown byte is only a filler, as the frame is refused.
sim::NodeState node_state(Decoder& d) {
    const auto raw = d.get<std::uint8_t>();
    const auto* state = std::find_if(std::begin(sim::kStates), std::end(sim::kStates),
                                     [raw](sim::NodeState s) { return static_cast<std::uint8_t>(s) == raw; });
    if (state == std::end(sim::kStates)) {
        d.fail("a node state " + std::to_string(raw) + ", which names none");
        return sim::NodeState::present;
    }
    return *state;
}

// Returns a frame even when the fields were malformed; the caller must ask finish() before using
// it.
Frame decode(Kind kind, Decoder& d) {
    switch (kind) {
        case Kind::stage: {
            StageFrame f;
            f.stage = d.choice(Stage::exiting, "a stage");
            f.event = d.get<std::uint32_t>();
            return f;
        }
        case Kind::call: {
            CallFrame f;
            sim::Call& c = f.call;
            // Only file calls are sent: the log and mask calls never are.
            c.kind = d.choice(sim::Call::Kind::close, "a file call kind");
            c.path = d.text();
            f.path_size = d.get<std::uint64_t>();
            c.arg = d.get<int>();
            c.fd = d.get<int>();
            c.bytes = d.text();
            c.count = static_cast<std::size_t>(d.get<std::uint64_t>());
            c.result = static_cast<long>(d.get<std::int64_t>());
            c.error = d.get<int>();
            const auto flags = d.byte_up_to(3, "call flags");
            c.cached = (flags & 1) != 0;
            c.reached_store = (flags & 2) != 0;
            return f;
        }
        case Kind::node: {
            NodeFrame f;
            f.path = d.text();
            if (d.byte_up_to(1, "a node's presence") != 0) {
                sim::Node node;
                node.state = node_state(d);
                node.last_value = d.text();
                node.writes = static_cast<std::size_t>(d.get<std::uint64_t>());
                f.node = std::move(node);
            }
            return f;
        }
        case Kind::text: return TextFrame{d.text()};
        case Kind::outcome: {
            OutcomeFrame f;
            f.ending = d.choice(Ending::out_of_memory, "an ending");
            f.text = d.text();
            return f;
        }
    }
    return TextFrame{};
}

}  // namespace

// Reserves the length, encodes behind it, then fills it in. A stage frame has 1 byte of kind, 1 of
// stage and 4 of event: its length says 6 and out grows by 10.
void append_frame(std::string& out, const Frame& frame) {
    const std::size_t start = out.size();
    out.append(sizeof(std::uint32_t), '\0');
    Encoder encoder(out);
    std::visit(FrameEncoder{encoder}, frame);
    const auto size = static_cast<std::uint32_t>(out.size() - start - sizeof(std::uint32_t));
    // The address is taken only now because encoding may have moved the string's buffer; memcpy
    // also copes with a start that is not aligned.
    std::memcpy(out.data() + start, &size, sizeof size);
}

// Works on a buffer that may end in the middle of a frame: used counts only the whole frames
// handed to take, and the bytes after it are to be offered again with more behind them. Frames
// ahead of a malformed one have already been taken when the error is returned.
DecodedFrames decode_frames(std::string_view bytes, const std::function<void(Frame&)>& take) {
    DecodedFrames decoded;
    while (bytes.size() - decoded.used >= sizeof(std::uint32_t)) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + decoded.used, sizeof size);
        // A zero length would leave no kind byte for body[0]; one above the limit would have the
        // caller gather bytes for a frame that is never accepted.
        if (size == 0 || size > kFrameLimit) {
            decoded.error = "a frame of " + std::to_string(size) + " bytes";
            return decoded;
        }
        // Not an error, only incomplete. With 8 of a stage frame's 10 bytes present, 8 - 0 - 4 = 4
        // is less than 6, so the loop ends and used stays 0. The loop's condition keeps the
        // subtraction from wrapping.
        if (bytes.size() - decoded.used - sizeof size < size) {
            break;
        }
        const std::string_view body = bytes.substr(decoded.used + sizeof size, size);
        const auto kind = static_cast<std::uint8_t>(body[0]);
        if (kind > static_cast<std::uint8_t>(Kind::outcome)) {
            decoded.error = "a frame of kind " + std::to_string(kind) + ", which names none";
            return decoded;
        }
        Decoder decoder(body.substr(1));
        Frame frame = decode(static_cast<Kind>(kind), decoder);
        if (std::string why = decoder.finish(); !why.empty()) {
            decoded.error = std::move(why);
            return decoded;
        }
        // take may move from the frame, which is not looked at again.
        take(frame);
        decoded.used += sizeof size + size;
    }
    return decoded;
}

}  // namespace powerhost
