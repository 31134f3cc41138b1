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

// Why the module cannot take the event; empty when it can.
std::string refusal(const Module& module, const Event& event) {
    if (std::holds_alternative<BoostEvent>(event) && module.touch_boost == nullptr) {
        return "the module does not export touch_boost";
    }
    return {};
}

// Calls the module's slot or export for the event.
void call(const Module& module, const Event& event, std::ostream& out) {
    struct Caller {
        const Module& module;
        std::ostream& out;
        power_module_t* hmi = module.hmi;

        void operator()(const InitEvent&) const {
            if (hmi->init == nullptr) {
                skipped();
                return;
            }
            hmi->init(hmi);
        }
        void operator()(const InteractiveEvent& e) const {
            if (hmi->setInteractive == nullptr) {
                skipped();
                return;
            }
            hmi->setInteractive(hmi, e.on);
        }
        void operator()(const HintEvent& e) const {
            if (hmi->powerHint == nullptr) {
                skipped();
                return;
            }
            // The data travels as a pointer value; what it points to is the module's business.
            hmi->powerHint(hmi, static_cast<power_hint_t>(e.hint),
                           reinterpret_cast<void*>(e.data));  // NOLINT(performance-no-int-to-ptr)
        }
        void operator()(const BoostEvent& e) const {
            module.touch_boost(e.value);  // checked before the first event ran
        }
        // The platform's power service checks each slot before calling it.
        void skipped() const { out << "  (slot not set: skipped)\n"; }
    };
    std::visit(Caller{module, out}, event);
}

void report(std::ostream& err, const ScriptLine& line, const std::string& error) {
    err << "powerhost: " << line.origin << ": " << quoted(line.text) << ": " << error << '\n';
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
    // On a device the events write to /sys/power: a bad line found after
    // some of them ran would leave the device half set.
    for (const ScriptLine& line : lines) {
        std::string error = line.parsed.error;
        if (error.empty() && line.parsed.event) {
            error = refusal(module, *line.parsed.event);
        }
        if (!error.empty()) {
            report(err, line, error);
            outcome.completed = false;
            return outcome;
        }
    }

    const auto run = [&](const Event& event, const std::string& origin) {
        const std::string label = format_event(event) + "  [" + origin + "]";
        out << "> " << label << '\n';
        if (!out.flush()) {
            outcome.output_failed = true;
            return false;
        }
        set_crash_context("in " + label);
        call(module, event, out);
        set_crash_context("");
        take_trace(label);
        return true;
    };
    if (implicit_init && std::none_of(lines.begin(), lines.end(), is_init)) {
        if (!run(InitEvent{}, "before the events: none of them is an init")) {
            return outcome;
        }
    }
    for (const ScriptLine& line : lines) {
        if (line.parsed.event && !run(*line.parsed.event, line.origin)) {
            return outcome;
        }
    }
    return outcome;
}

}  // namespace powerhost
