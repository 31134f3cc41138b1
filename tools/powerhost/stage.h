// SPDX-License-Identifier: Apache-2.0
// The parts of a run in which the module's code, or the dynamic loader acting
// for it, may run. The module's process tells powerhost's which one it is in,
// so that a crash, an exit or a hang is reported against it.
#ifndef TOOLS_POWERHOST_STAGE_H
#define TOOLS_POWERHOST_STAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace powerhost {

enum class Stage : std::uint8_t {
    starting,      // powerhost's own set-up, before the module is touched
    loading,       // dlopen: the module's constructors, its indirect functions
    symbols,       // dlsym and dladdr over the module's symbol table
    record_check,  // the record's fields read and checked
    record_print,  // the record printed, its strings and methods followed; the device's line
    event,         // one event of the script: a call into the module, or a device change
    idle,          // powerhost's own work between two events
    unloading,     // dlclose after a refused record: the module's destructors
    exiting,       // the process ends: the module's destructors, exit handlers
};

// Stands for the implicit init, which has no line of its own.
constexpr std::uint32_t kImplicitInit = 0xffffffff;
// Idle before any event ran.
constexpr std::uint32_t kNoEventYet = 0xfffffffe;

// A stage's place in the order a run goes through them, for a script of
// `events` events, with or without the implicit init; nothing for a place
// this run has not: an index that names no event, the implicit init where it
// does not run. The stages of a run only move forward, so that a forged
// stage can neither take the run back nor hold it where it is: each place
// gets --timeout once at most.
constexpr std::optional<std::uint64_t> stage_place(Stage stage, std::uint32_t event, std::size_t events,
                                                   bool implicit_init) {
    // Before the events: starting 0 to record_print 4, idle before any 5.
    // Then the implicit init 6 and 7, event i 8 + 2i and 9 + 2i (in it, then
    // idle after it), then unloading and exiting.
    const std::uint64_t after_events = 8 + 2 * std::uint64_t{events};
    switch (stage) {
        case Stage::starting: return 0;
        case Stage::loading: return 1;
        case Stage::symbols: return 2;
        case Stage::record_check: return 3;
        case Stage::record_print: return 4;
        case Stage::event:
        case Stage::idle: {
            const std::uint64_t in_it = stage == Stage::idle ? 1 : 0;
            if (event == kNoEventYet) {
                return stage == Stage::idle ? std::optional<std::uint64_t>(5) : std::nullopt;
            }
            if (event == kImplicitInit) {
                return implicit_init ? std::optional<std::uint64_t>(6 + in_it) : std::nullopt;
            }
            if (event < events) {
                return 8 + 2 * std::uint64_t{event} + in_it;
            }
            return std::nullopt;
        }
        case Stage::unloading: return after_events;
        case Stage::exiting: return after_events + 1;
    }
    return std::nullopt;
}

}  // namespace powerhost

#endif
