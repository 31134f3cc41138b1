// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/module_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "tools/powerhost/profile.h"

namespace powerhost {
namespace {

// Fields in this machine's byte order: both programs come from one build.
class Writer {
public:
    template <typename T>
    void put(T value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out.append(bytes, sizeof value);
    }
    void put(std::string_view text) {
        put(static_cast<std::uint64_t>(text.size()));
        out.append(text);
    }
    std::string out;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool get(T& value) {
        if (bytes_.size() < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    bool get(std::string& text) {
        std::uint64_t claimed = 0;
        if (!get(claimed) || claimed > bytes_.size()) {
            return false;
        }
        const auto size = static_cast<std::size_t>(claimed);
        text.assign(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return true;
    }
    bool get(bool& flag) {
        std::uint8_t byte = 0;
        if (!get(byte) || byte > 1) {
            return false;
        }
        flag = byte == 1;
        return true;
    }
    bool at_end() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

}  // namespace

std::string encode_settings(const Options& options, const ScriptSource& script,
                            std::string_view sandbox_off) {
    Writer w;
    w.put(std::string_view(options.module));
    w.put(static_cast<std::uint8_t>(options.simulate));
    w.put(static_cast<std::uint32_t>(options.profile.size()));
    for (const NodeSetting& setting : options.profile) {
        w.put(setting.path);
        w.put(static_cast<std::uint8_t>(setting.state));
    }
    w.put(std::string_view(options.device_control));
    w.put(static_cast<std::int32_t>(options.log_priority));
    w.put(static_cast<std::uint8_t>(options.fixed_stamps));
    w.put(static_cast<std::uint8_t>(options.implicit_init));
    w.put(static_cast<std::uint64_t>(script.command_line.size()));
    for (const std::string& line : script.command_line) {
        w.put(std::string_view(line));
    }
    w.put(static_cast<std::uint8_t>(script.has_file));
    w.put(std::string_view(script.file_name));
    w.put(std::string_view(script.file_text));
    w.put(sandbox_off);
    return std::move(w.out);
}

std::optional<ModuleSettings> decode_settings(std::string_view bytes) {
    Reader r(bytes);
    ModuleSettings s;
    Options& o = s.options;
    std::uint32_t settings = 0;
    if (!r.get(o.module) || !r.get(o.simulate) || !r.get(settings)) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < settings; ++i) {
        std::string path;
        std::uint8_t state = 0;
        if (!r.get(path) || !r.get(state)) {
            return std::nullopt;
        }
        // The path is the table's own: a NodeSetting holds a static one.
        const auto node = node_path(path);
        const auto* known = std::find_if(
            std::begin(sim::kStates), std::end(sim::kStates),
            [state](sim::NodeState known_state) { return static_cast<std::uint8_t>(known_state) == state; });
        if (!node || known == std::end(sim::kStates)) {
            return std::nullopt;
        }
        o.profile.push_back({*node, *known});
    }
    std::int32_t priority = 0;
    std::uint64_t lines = 0;
    if (!r.get(o.device_control) || !r.get(priority) || !r.get(o.fixed_stamps) || !r.get(o.implicit_init) ||
        !r.get(lines) || lines > bytes.size()) {
        return std::nullopt;
    }
    o.log_priority = priority;
    s.script.command_line.resize(static_cast<std::size_t>(lines));
    for (std::string& line : s.script.command_line) {
        if (!r.get(line)) {
            return std::nullopt;
        }
    }
    if (!r.get(s.script.has_file) || !r.get(s.script.file_name) || !r.get(s.script.file_text) ||
        !r.get(s.sandbox_off) || !r.at_end()) {
        return std::nullopt;
    }
    return s;
}

}  // namespace powerhost
