#include "tools/powerhost/driver.h"

#include <algorithm>
#include <string>

#include "sim/fake_kernel.h"
#include "tools/powerhost/crash_report.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

bool is_init(const ScriptLine& line) {
    return line.parsed.event && std::holds_alternative<InitEvent>(*line.parsed.event);
}

// Why the event cannot be taken, as far as that is known before any runs;
// empty when it can.
std::string refusal(const Module& module, const DeviceControl& device, const Event& event) {
    if (std::holds_alternative<BoostEvent>(event) && module.touch_boost == nullptr) {
        return "the module does not export touch_boost";
    }
    if (std::holds_alternative<DeviceEvent>(event) && !device.simulate && device.control_file.empty()) {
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
        std::string operator()(const DeviceEvent& e) const { return apply_device_setting(device, e.setting); }
        // The platform's power service checks each slot before calling it.
        std::string skipped() const {
            out << "  (slot not set: skipped)\n";
            return {};
        }
    };
    return std::visit(Caller{module, device, out}, event);
}

void report(std::ostream& err, const ScriptLine& line, const std::string& error) {
    err << "powerhost: " << line.origin << ": " << quoted(line.text) << ": " << error << '\n';
}

}  // namespace

DriveOutcome drive(const Module& module, const DeviceControl& device, const std::vector<ScriptLine>& lines,
                   bool implicit_init, std::ostream& out, std::ostream& err) {
    sim::FakeKernel& kernel = sim::FakeKernel::instance();
    DriveOutcome outcome;
    // Whatever loading did (a module's constructors may open nodes too).
    const auto take_trace = [&](std::string label) {
        outcome.steps.push_back({std::move(label), kernel.trace()});
        kernel.clear_trace();
    };
    take_trace("loading");

    out << "events\n";
    // On a device the events write to /sys/power: a bad line found after
    // some of them ran would leave the device half set.
    for (const ScriptLine& line : lines) {
        std::string error = line.parsed.error;
        if (error.empty() && line.parsed.event) {
            error = refusal(module, device, *line.parsed.event);
        }
        if (!error.empty()) {
            report(err, line, error);
            outcome.completed = false;
            return outcome;
        }
    }

    // False when the run stops here.
    const auto run = [&](const Event& event, const ScriptLine* line, const std::string& origin) {
        const std::string label = format_event(event) + "  [" + origin + "]";
        out << "> " << label << '\n';
        if (!out.flush()) {
            outcome.output_failed = true;
            return false;
        }
        set_crash_context("in " + label);
        const std::string refused = call(module, device, event, out);
        set_crash_context("");
        take_trace(label);
        if (!refused.empty() && line != nullptr) {
            report(err, *line, refused);
            outcome.completed = false;
            return false;
        }
        return true;
    };
    if (implicit_init && std::none_of(lines.begin(), lines.end(), is_init)) {
        if (!run(InitEvent{}, nullptr, "before the events: none of them is an init")) {
            return outcome;
        }
    }
    for (const ScriptLine& line : lines) {
        if (line.parsed.event && !run(*line.parsed.event, &line, line.origin)) {
            return outcome;
        }
    }
    return outcome;
}

}  // namespace powerhost
