// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/module_settings.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "tools/powerhost/profile.h"

namespace powerhost {
namespace {

// Carries one run's settings and its parsed script down a pipe as a plain sequence of fields, with
// no tags or names between them. send_settings and receive_settings must therefore handle the same
// fields in the same order and at the same widths, and a change to one needs its twin in the
// other. Writer gathers the bytes into chunks before writing, and Reader takes them back and
// refuses input that is short or out of range. The put_ and get_ helpers pair up for node settings
// and events. Texts and lists go as a 64-bit count followed by their contents.
constexpr std::size_t kChunk = std::size_t{64} << 10;

// Fields in this machine's byte order (both programs come from one build),
// written out a chunk at a time.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    // Sends the value's own bytes at its own size, so a caller casts first where the width must be
    // fixed. A std::string picks this template and stops the build at the assertion: texts have to
    // be passed as std::string_view to reach the overload below.
    template <typename T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        append(&value, sizeof value);
    }
    void put(std::string_view text) {
        put(static_cast<std::uint64_t>(text.size()));
        append(text.data(), text.size());
    }
    void put(bool flag) { put(static_cast<std::uint8_t>(flag)); }
    // Has to be the last call: append writes only full chunks, so up to 65,535 bytes may still be
    // waiting, and no destructor sends them. False if this write or an earlier one failed.
    bool finish() {
        flush();
        return ok_;
    }

private:
    // The buffer is below a full chunk on entry, because a full one is flushed and cleared at
    // once, so n is at least 1. With 65,530 bytes buffered and 10 to add, 6 fill the chunk, it is
    // flushed, and the other 4 start the next. After a failed write the rest is dropped.
    void append(const void* bytes, std::size_t size) {
        const auto* from = static_cast<const char*>(bytes);
        while (size > 0 && ok_) {
            const std::size_t n = std::min(size, kChunk - buffered_.size());
            buffered_.append(from, n);
            from += n;
            size -= n;
            if (buffered_.size() == kChunk) {
                flush();
            }
        }
    }
    void flush() {
        for (std::size_t at = 0; at < buffered_.size() && ok_;) {
            // A pipe may take less than it is offered, so the loop goes on from the first byte not
            // yet taken. An interrupted write leaves the position where it was and is tried again.
            const ssize_t n = write(fd_, buffered_.data() + at, buffered_.size() - at);
            if (n < 0 && errno != EINTR) {
                ok_ = false;  // the reader is gone: its end is told otherwise
            }
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        buffered_.clear();
    }

    int fd_;
    std::string buffered_;
    bool ok_ = true;
};

// Reads the fields back as they come; the first that is not there, or not
// a value its type allows, fails the whole.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return take(&value, sizeof value);
    }
    bool get(std::string& text) {
        std::uint64_t size = 0;
        // The length is checked before the resize, so that a damaged count is refused instead of
        // being used as a size to allocate.
        if (!get(size) || size > kMostText) {
            return false;
        }
        text.resize(static_cast<std::size_t>(size));
        return take(text.data(), text.size());
    }
    bool get(bool& flag) {
        std::uint8_t byte = 0;
        // Read as a byte and checked, since a bool whose byte is neither 0 nor 1 would be
        // undefined behaviour to use.
        if (!get(byte) || byte > 1) {
            return false;
        }
        flag = byte == 1;
        return true;
    }
    // Blocks until more bytes come or the last writing descriptor of the pipe is closed, so the
    // sender has to close its end for the decoder to finish.
    bool at_end() {
        fill();
        return at_ == end_;
    }

private:
    // No script powerhost reads is longer; past it, the bytes are not settings.
    static constexpr std::uint64_t kMostText = std::uint64_t{1} << 40;

    // A field may straddle two reads: what is left of the buffer is copied, fill brings the next
    // bytes, and the copy goes on. A size of 0, as for an empty text, succeeds without reading.
    bool take(void* bytes, std::size_t size) {
        auto* to = static_cast<char*>(bytes);
        while (size > 0) {
            if (at_ == end_ && !fill()) {
                return false;
            }
            const std::size_t n = std::min(size, end_ - at_);
            std::memcpy(to, buffer_.data() + at_, n);
            to += n;
            size -= n;
            at_ += n;
        }
        return true;
    }
    // Reads only when the buffer is used up, as a read overwrites it from the start. End of input
    // and a read error both leave the buffer empty and give false.
    bool fill() {
        if (at_ < end_) {
            return true;
        }
        for (;;) {
            const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            at_ = 0;
            end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            return n > 0;
        }
    }

    int fd_;
    std::array<char, kChunk> buffer_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

// An event as its kind and its fields; a device change's node by its path,
// which the reader takes back as the table's own.
enum class Kind : std::uint8_t { init, interactive, hint, boost, device };

void put_setting(Writer& w, const NodeSetting& setting) {
    w.put(setting.path);
    w.put(static_cast<std::uint8_t>(setting.state));
}

// Changes setting only once both fields have passed. The path that was read is local, so the
// setting takes the one node_path found instead.
bool get_setting(Reader& r, NodeSetting& setting) {
    std::string path;
    std::uint8_t state = 0;
    if (!r.get(path) || !r.get(state)) {
        return false;
    }
    const auto node = node_path(path);
    // The number is looked up among the known states rather than cast, so one that names no state
    // is refused.
    const auto* known =
        std::find_if(std::begin(sim::kStates), std::end(sim::kStates),
                     [state](sim::NodeState s) { return static_cast<std::uint8_t>(s) == state; });
    if (!node || known == std::end(sim::kStates)) {
        return false;
    }
    setting = {*node, *known};
    return true;
}

// The kind goes first because the reader needs it to know which fields follow. A new event type
// needs an overload here, without which std::visit does not compile, and also a Kind and a case in
// get_event.
void put_event(Writer& w, const Event& event) {
    struct Put {
        Writer& w;
        void operator()(const InitEvent&) const { w.put(Kind::init); }
        void operator()(const InteractiveEvent& e) const {
            w.put(Kind::interactive);
            w.put(e.on);
        }
        void operator()(const HintEvent& e) const {
            w.put(Kind::hint);
            w.put(e.hint);
            w.put(static_cast<std::uint64_t>(e.data));
        }
        void operator()(const BoostEvent& e) const {
            w.put(Kind::boost);
            w.put(e.value);
        }
        void operator()(const DeviceChange& e) const {
            w.put(Kind::device);
            put_setting(w, e.setting);
        }
    };
    std::visit(Put{w}, event);
}

// On false the event may already hold the new type with its field unread, so the caller must drop
// it, as receive_settings does.
bool get_event(Reader& r, Event& event) {
    Kind kind{};
    if (!r.get(kind)) {
        return false;
    }
    switch (kind) {
        case Kind::init: event = InitEvent{}; return true;
        case Kind::interactive: {
            InteractiveEvent e;
            event = e;
            // Reads straight into the member inside the variant, so its declared type picks the
            // same width that put_event wrote.
            return r.get(std::get<InteractiveEvent>(event).on);
        }
        case Kind::hint: {
            HintEvent e;
            std::uint64_t data = 0;
            // The data travels as 64 bits whatever the pointer width; a value that would not fit
            // in uintptr_t is refused rather than cut short.
            if (!r.get(e.hint) || !r.get(data) || data > UINTPTR_MAX) {
                return false;
            }
            e.data = static_cast<std::uintptr_t>(data);
            event = e;
            return true;
        }
        case Kind::boost: {
            BoostEvent e;
            event = e;
            return r.get(std::get<BoostEvent>(event).value);
        }
        case Kind::device: {
            DeviceChange e;
            event = e;
            return get_setting(r, std::get<DeviceChange>(event).setting);
        }
    }
    // Reached when the byte read is none of the kinds above: Kind has a fixed underlying type, so
    // it can hold such a value.
    return false;
}

}  // namespace

bool send_settings(int fd, const Options& options, const Script& script) {
    Writer w(fd);
    w.put(std::string_view(options.module));
    w.put(options.simulate);
    w.put(static_cast<std::uint64_t>(options.profile.size()));
    for (const NodeSetting& setting : options.profile) {
        put_setting(w, setting);
    }
    w.put(std::string_view(options.device_control));
    w.put(static_cast<std::int32_t>(options.log_priority));
    w.put(options.fixed_stamps);
    w.put(options.implicit_init);
    // The script as it was read, then as it was parsed.
    const ScriptSource& source = script.source();
    w.put(static_cast<std::uint64_t>(source.command_line.size()));
    for (const std::string& line : source.command_line) {
        w.put(std::string_view(line));
    }
    w.put(source.has_file);
    w.put(std::string_view(source.file_name));
    w.put(std::string_view(source.file_text));
    w.put(static_cast<std::uint64_t>(script.items.size()));
    for (const ScriptItem& item : script.items) {
        put_event(w, item.event);
        w.put(item.line);
        w.put(item.from_file);
    }
    // The flag tells the reader whether the four fields of the malformed line follow.
    w.put(script.malformed.has_value());
    if (script.malformed) {
        const MalformedLine& bad = *script.malformed;
        w.put(static_cast<std::uint64_t>(bad.index));
        w.put(std::string_view(bad.origin));
        w.put(std::string_view(bad.text));
        w.put(std::string_view(bad.error));
    }
    return w.finish();
}

// Options that are not sent keep the defaults of a fresh Options. A field that fails ends the
// decoding at once, since without tags there is no place to pick up again.
std::optional<ModuleSettings> receive_settings(int fd) {
    Reader r(fd);
    Options o;
    std::uint64_t count = 0;
    // Each list's count is capped at 2^32 before it sizes a vector, here and for the command lines
    // and script items below.
    if (!r.get(o.module) || !r.get(o.simulate) || !r.get(count) || count > (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    o.profile.resize(static_cast<std::size_t>(count));
    for (NodeSetting& setting : o.profile) {
        if (!get_setting(r, setting)) {
            return std::nullopt;
        }
    }
    std::int32_t priority = 0;
    if (!r.get(o.device_control) || !r.get(priority) || !r.get(o.fixed_stamps) || !r.get(o.implicit_init)) {
        return std::nullopt;
    }
    o.log_priority = priority;
    ScriptSource source;
    std::uint64_t lines = 0;
    if (!r.get(lines) || lines > (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    source.command_line.resize(static_cast<std::size_t>(lines));
    for (std::string& line : source.command_line) {
        if (!r.get(line)) {
            return std::nullopt;
        }
    }
    std::uint64_t items = 0;
    if (!r.get(source.has_file) || !r.get(source.file_name) || !r.get(source.file_text) || !r.get(items) ||
        items > (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    std::vector<ScriptItem> parsed(static_cast<std::size_t>(items));
    for (ScriptItem& item : parsed) {
        if (!get_event(r, item.event) || !r.get(item.line) || !r.get(item.from_file)) {
            return std::nullopt;
        }
    }
    bool malformed = false;
    std::optional<MalformedLine> bad;
    if (!r.get(malformed)) {
        return std::nullopt;
    }
    if (malformed) {
        std::uint64_t index = 0;
        bad.emplace();
        if (!r.get(index) || !r.get(bad->origin) || !r.get(bad->text) || !r.get(bad->error)) {
            return std::nullopt;
        }
        bad->index = static_cast<std::size_t>(index);
    }
    // Bytes left over mean that the two sides disagree on the layout, even if each field so far
    // looked valid.
    if (!r.at_end()) {
        return std::nullopt;
    }
    // The texts and events are moved, so a long script is not copied on its way into the result.
    return ModuleSettings{std::move(o), script_of(std::move(source), std::move(parsed), std::move(bad))};
}

}  // namespace powerhost
