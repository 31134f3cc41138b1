// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/driver.h"

#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

// Why the event cannot be taken, as far as that is known before any runs;
// empty when it can.
std::string refusal(const Module& module, const DeviceControl& device, const Event& event) {
    if (std::holds_alternative<BoostEvent>(event) && module.touch_boost == nullptr) {
        return "the module does not export touch_boost";
    }
    if (std::holds_alternative<DeviceChange>(event) && !device.simulate && device.control_file.empty()) {
        return "a device event on a real device needs --device-control FILE";
    }
    return {};
}

// Calls the module, or changes the device; empty when the event was taken,
// otherwise why not.
std::string call(const Module& module, const DeviceControl& device, const Event& event, std::ostream& out) {
    struct Caller {
        const Module& module;
        const DeviceControl& device;
        std::ostream& out;
        power_module_t* hmi = module.hmi;

        std::string operator()(const InitEvent&) const {
            if (hmi->init == nullptr) {
                return skipped();
            }
            hmi->init(hmi);
            return {};
        }
        std::string operator()(const InteractiveEvent& e) const {
            if (hmi->setInteractive == nullptr) {
                return skipped();
            }
            hmi->setInteractive(hmi, e.on);
            return {};
        }
        std::string operator()(const HintEvent& e) const {
            if (hmi->powerHint == nullptr) {
                return skipped();
            }
            // The data travels as a pointer value; what it points to is the module's business.
            // Any 32-bit value goes through the enumeration-typed slot, as the
            // platform's service passes it.
            hmi->powerHint(hmi, static_cast<power_hint_t>(e.hint),
                           reinterpret_cast<void*>(e.data));  // NOLINT(performance-no-int-to-ptr)
            return {};
        }
        std::string operator()(const BoostEvent& e) const {
            module.touch_boost(e.value);  // its export was checked before the first event ran
            return {};
        }
        std::string operator()(const DeviceChange& e) const {
            return apply_device_setting(device, e.setting);
        }
        // The platform's power service checks each slot before calling it.
        std::string skipped() const {
            out << "  (slot not set: skipped)\n";
            return {};
        }
    };
    return std::visit(Caller{module, device, out}, event);
}

std::string line_error(const std::string& origin, std::string_view text, const std::string& error) {
    return origin + ": " + quoted(text) + ": " + error;
}

}  // namespace

DriveOutcome drive(const Module& module, const DeviceControl& device, const Script& script,
                   bool implicit_init, std::ostream& out, StageSink& stages) {
    DriveOutcome outcome;
    out << "events\n";
    // On a device the events write to /sys/power: a bad line found after
    // some of them ran would leave the device half set.
    const std::size_t checked = script.malformed ? script.malformed->index : script.items.size();
    for (std::size_t i = 0; i < checked; ++i) {
        const ScriptItem& item = script.items[i];
        if (const std::string error = refusal(module, device, item.event); !error.empty()) {
            outcome.refused = line_error(script.origin(item), script.text(item), error);
            return outcome;
        }
    }
    if (script.malformed) {
        const MalformedLine& bad = *script.malformed;
        outcome.refused = line_error(bad.origin, bad.text, bad.error);
        return outcome;
    }

    // False when the run stops here.
    const auto run = [&](const Event& event, std::uint32_t index) {
        out << "> " << script.label(index) << '\n';
        out.flush();
        stages.enter(Stage::event, index);
        const std::string refused = call(module, device, event, out);
        stages.enter(Stage::idle, index);
        if (!refused.empty()) {
            const ScriptItem& item = script.items[index];
            outcome.refused = line_error(script.origin(item), script.text(item), refused);
            return false;
        }
        return true;
    };
    if (implicit_init && !script.has_init() && !run(InitEvent{}, kImplicitInit)) {
        return outcome;
    }
    for (std::uint32_t i = 0; i < script.items.size(); ++i) {
        if (!run(script.items[i].event, i)) {
            return outcome;
        }
    }
    return outcome;
}

}  // namespace powerhost
