#include "tools/powerhost/driver.h"

#include <algorithm>
#include <string>

#include "sim/fake_kernel.h"

namespace powerhost {
namespace {

bool is_init(const ScriptLine& line) {
    return line.parsed.event && std::holds_alternative<InitEvent>(*line.parsed.event);
}

// Calls the module; false when it cannot take the event.
bool call(const Module& module, const Event& event, std::ostream& out) {
    struct Caller {
        const Module& module;
        std::ostream& out;
        power_module_t* hmi = module.hmi;

        bool operator()(const InitEvent&) const {
            if (hmi->init == nullptr) {
                return skipped();
            }
            hmi->init(hmi);
            return true;
        }
        bool operator()(const InteractiveEvent& e) const {
            if (hmi->setInteractive == nullptr) {
                return skipped();
            }
            hmi->setInteractive(hmi, e.on);
            return true;
        }
        bool operator()(const HintEvent& e) const {
            if (hmi->powerHint == nullptr) {
                return skipped();
            }
            // The data travels as a pointer value; what it points to is the module's business.
            // Any 32-bit value goes through the enumeration-typed slot, as the
            // platform's service passes it.
            hmi->powerHint(hmi, static_cast<power_hint_t>(e.hint),
                           reinterpret_cast<void*>(e.data));  // NOLINT(performance-no-int-to-ptr)
            return true;
        }
        bool operator()(const BoostEvent& e) const {
            if (module.touch_boost == nullptr) {
                return false;
            }
            module.touch_boost(e.value);
            return true;
        }
        // The platform's power service checks each slot before calling it.
        bool skipped() const {
            out << "  (slot not set: skipped)\n";
            return true;
        }
    };
    return std::visit(Caller{module, out}, event);
}

void report(std::ostream& err, const ScriptLine& line, const std::string& error) {
    err << "powerhost: " << line.origin << ": \"" << sim::escape(line.text) << "\": " << error << '\n';
}

}  // namespace

DriveOutcome drive(const Module& module, const std::vector<ScriptLine>& lines, bool implicit_init,
                   std::ostream& out, std::ostream& err) {
    sim::FakeKernel& kernel = sim::FakeKernel::instance();
    DriveOutcome outcome;
    // Whatever loading did (a module's constructors may open nodes too).
    const auto take_trace = [&](std::string label) {
        outcome.steps.push_back({std::move(label), kernel.trace()});
        kernel.clear_trace();
    };
    take_trace("loading");

    out << "events\n";
    const auto run = [&](const Event& event, const std::string& origin) {
        const std::string label = format_event(event) + "  [" + origin + "]";
        out << "> " << label << '\n';
        const bool taken = call(module, event, out);
        take_trace(label);
        return taken;
    };
    if (implicit_init && std::none_of(lines.begin(), lines.end(), is_init)) {
        run(InitEvent{}, "before the events: none of them is an init");
    }
    for (const ScriptLine& line : lines) {
        if (!line.parsed.error.empty()) {
            report(err, line, line.parsed.error);
            outcome.completed = false;
            break;
        }
        if (line.parsed.event && !run(*line.parsed.event, line.origin)) {
            report(err, line, "the module does not export touch_boost");
            outcome.completed = false;
            break;
        }
    }
    return outcome;
}

}  // namespace powerhost
