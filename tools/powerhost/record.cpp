// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/record.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "sim/escape.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

// Prints a loaded module's record as aligned text lines. print_record reads the record through
// module.hmi, has the small helpers turn its values into text, and passes name and text to field,
// which writes one line. It calls none of the module's functions: a slot is only compared with
// null. Strings from the module are escaped before they reach the stream.
std::string text_or_none(const char* text) {
    return text != nullptr ? quoted(text) : std::string("none (null)");
}

std::string set_or_not(const void* slot) { return slot != nullptr ? "set" : "not set"; }

// A function pointer does not convert to const void* by itself. The cast keeps null as null, so
// set_or_not can test slots of different signatures.
template <typename Fn>
const void* as_address(Fn* fn) {
    return reinterpret_cast<const void*>(fn);
}

void field(std::ostream& out, std::string_view name, const std::string& value) {
    // "tag" gets 17 spaces, to fill 20 columns. The size is tested first because 20 - size would
    // wrap around for a longer name.
    out << "  " << name << std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') << value << '\n';
}

}  // namespace

std::string tag_text(std::uint32_t tag) {
    char hex[16];
    (void)std::snprintf(hex, sizeof hex, "0x%08x", tag);
    std::string letters;
    // Top byte first: 0x48574d54 gives 0x48, 0x57, 0x4d, 0x54, which is "HWMT". The shift is
    // signed so that the loop can end below 0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        letters += static_cast<char>((tag >> shift) & 0xff);
    }
    return std::string(hex) + " \"" + sim::escape(letters) + "\"";
}

std::string version_text(std::uint16_t version) {
    // Both halves are printed in decimal: 0x010a is "1.10".
    return std::to_string(version >> 8) + "." + std::to_string(version & 0xff);
}

void print_record(std::ostream& out, const Module& module) {
    // The caller must pass a module whose hmi is not null.
    const power_module_t& hmi = *module.hmi;
    const hw_module_t& common = hmi.common;
    out << "record HMI of " << shown(module.path) << '\n';
    field(out, "tag", tag_text(common.tag));
    field(out, "module API version", version_text(common.module_api_version));
    field(out, "HAL API version", version_text(common.hal_api_version));
    field(out, "id", text_or_none(common.id));
    field(out, "name", text_or_none(common.name));
    field(out, "author", text_or_none(common.author));
    field(
        out, "methods",
        common.methods == nullptr ? "not set" : "set, open " + set_or_not(as_address(common.methods->open)));
    field(out, "dso",
          common.dso == module.handle ? "the module's handle, written by powerhost" : "not written");
    field(out, "init", set_or_not(as_address(hmi.init)));
    field(out, "setInteractive", set_or_not(as_address(hmi.setInteractive)));
    field(out, "powerHint", set_or_not(as_address(hmi.powerHint)));
    // Slots 4 to 7, which this module leaves null, on one line.
    const std::pair<const char*, const void*> later_slots[] = {
        {"setFeature", as_address(hmi.setFeature)},
        {"get_platform_low_power_stats", as_address(hmi.get_platform_low_power_stats)},
        {"get_number_of_platform_modes", as_address(hmi.get_number_of_platform_modes)},
        {"get_voter_list", as_address(hmi.get_voter_list)},
    };
    std::string later;
    for (const auto& [name, slot] : later_slots) {
        if (slot != nullptr) {
            // With setFeature and get_voter_list set, this builds "set: setFeature,
            // get_voter_list".
            later += (later.empty() ? "set: " : ", ");
            later += name;
        }
    }
    field(out, "slots 4 to 7", later.empty() ? "none set" : later);
    field(out, "set_interactive", module.set_interactive != nullptr ? "exported" : "not exported");
    field(out, "touch_boost", module.touch_boost != nullptr ? "exported" : "not exported");
}

}  // namespace powerhost
