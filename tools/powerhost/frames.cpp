#include "tools/powerhost/frames.h"

#include <cstring>
#include <ctime>

namespace powerhost {
namespace {

// A frame is its length (4 bytes), its kind (1 byte) and its fields, each in
// the byte order of this machine: both ends are the same program.
enum class Kind : std::uint8_t { stage, event, node, message, outcome };

class Encoder {
public:
    explicit Encoder(std::string& out) : out_(out) {}

    template <typename T>
    void put(T value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out_.append(bytes, sizeof value);
    }
    void put(std::string_view text) {
        put(static_cast<std::uint32_t>(text.size()));
        out_.append(text);
    }

private:
    std::string& out_;
};

class Decoder {
public:
    explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    T get() {
        T value{};
        if (bytes_.size() >= sizeof value) {
            std::memcpy(&value, bytes_.data(), sizeof value);
            bytes_.remove_prefix(sizeof value);
        }
        return value;
    }
    // A text that claims more than the frame holds is cut at the frame's end:
    // the bytes come from another process, which may have scribbled on them.
    std::string text() {
        const std::size_t claimed = get<std::uint32_t>();
        const std::size_t size = std::min(claimed, bytes_.size());
        std::string value(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return value;
    }

private:
    std::string_view bytes_;
};

struct FrameEncoder {
    Encoder& e;
    void operator()(const StageFrame& f) const {
        e.put(Kind::stage);
        e.put(f.stage);
        e.put(f.event);
        e.put(f.at_ns);
    }
    void operator()(const sim::Event& f) const {
        e.put(Kind::event);
        e.put(f.kind);
        e.put(std::string_view(f.path));
        e.put(f.arg);
        e.put(f.fd);
        e.put(std::string_view(f.bytes));
        e.put(static_cast<std::uint64_t>(f.count));
        e.put(static_cast<std::int64_t>(f.result));
        e.put(f.error);
        e.put(static_cast<std::uint8_t>((f.stored ? 1 : 0) | (f.reached_store ? 2 : 0)));
    }
    void operator()(const NodeFrame& f) const {
        e.put(Kind::node);
        e.put(std::string_view(f.path));
        e.put(static_cast<std::uint8_t>(f.node.has_value()));
        if (f.node) {
            e.put(f.node->state);
            e.put(std::string_view(f.node->last_value));
            e.put(static_cast<std::uint64_t>(f.node->writes));
        }
    }
    void operator()(const MessageFrame& f) const {
        e.put(Kind::message);
        e.put(std::string_view(f.text));
    }
    void operator()(const OutcomeFrame& f) const {
        e.put(Kind::outcome);
        e.put(f.ending);
        e.put(f.error);
        e.put(std::string_view(f.text));
    }
};

Frame decode(Kind kind, Decoder& d) {
    switch (kind) {
        case Kind::stage: {
            StageFrame f;
            f.stage = d.get<Stage>();
            f.event = d.get<std::uint32_t>();
            f.at_ns = d.get<std::int64_t>();
            return f;
        }
        case Kind::event: {
            sim::Event f;
            f.kind = d.get<sim::Event::Kind>();
            f.path = d.text();
            f.arg = d.get<int>();
            f.fd = d.get<int>();
            f.bytes = d.text();
            f.count = static_cast<std::size_t>(d.get<std::uint64_t>());
            f.result = static_cast<long>(d.get<std::int64_t>());
            f.error = d.get<int>();
            const auto flags = d.get<std::uint8_t>();
            f.stored = (flags & 1) != 0;
            f.reached_store = (flags & 2) != 0;
            return f;
        }
        case Kind::node: {
            NodeFrame f;
            f.path = d.text();
            if (d.get<std::uint8_t>() != 0) {
                sim::Node node;
                node.state = d.get<sim::NodeState>();
                node.last_value = d.text();
                node.writes = static_cast<std::size_t>(d.get<std::uint64_t>());
                f.node = std::move(node);
            }
            return f;
        }
        case Kind::message: return MessageFrame{d.text()};
        case Kind::outcome: {
            OutcomeFrame f;
            f.ending = d.get<Ending>();
            f.error = d.get<int>();
            f.text = d.text();
            return f;
        }
    }
    return MessageFrame{"unknown frame from the module's process"};
}

}  // namespace

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void append_frame(std::string& out, const Frame& frame) {
    const std::size_t start = out.size();
    out.append(sizeof(std::uint32_t), '\0');
    Encoder encoder(out);
    std::visit(FrameEncoder{encoder}, frame);
    const auto size = static_cast<std::uint32_t>(out.size() - start - sizeof(std::uint32_t));
    std::memcpy(out.data() + start, &size, sizeof size);
}

std::size_t decode_frames(std::string_view bytes, const std::function<void(Frame&)>& take) {
    std::size_t used = 0;
    while (bytes.size() - used >= sizeof(std::uint32_t)) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + used, sizeof size);
        if (bytes.size() - used - sizeof size < size) {
            break;
        }
        const std::string_view body = bytes.substr(used + sizeof size, size);
        Decoder decoder(body.substr(1));
        Frame frame = decode(static_cast<Kind>(body.empty() ? 0xff : body[0]), decoder);
        take(frame);
        used += sizeof size + size;
    }
    return used;
}

}  // namespace powerhost
