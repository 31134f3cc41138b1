// The parts of a run in which the module's code, or the dynamic loader acting
// for it, may run. The module's process tells powerhost's which one it is in,
// so that a crash, an exit or a hang is reported against it.
#ifndef TOOLS_POWERHOST_STAGE_H
#define TOOLS_POWERHOST_STAGE_H

#include <cstdint>

namespace powerhost {

enum class Stage : std::uint8_t {
    starting,      // powerhost's own set-up, before the module is touched
    loading,       // dlopen: the module's constructors, its indirect functions
    symbols,       // dlsym and dladdr over the module's symbol table
    record_check,  // the record's fields read and checked
    record_print,  // the record printed, its strings and methods followed
    event,         // one event of the script: a call into the module
    idle,          // powerhost's own work between two events
    unloading,     // dlclose after a refused record: the module's destructors
    exiting,       // the process ends: the module's destructors, exit handlers
};

// Stands for the implicit init, which has no line of its own.
constexpr std::uint32_t kImplicitInit = 0xffffffff;
// Idle before any event ran.
constexpr std::uint32_t kNoEventYet = 0xfffffffe;

// Whether the module's code may be running: a timeout applies.
constexpr bool module_may_run(Stage stage) { return stage != Stage::starting && stage != Stage::idle; }

}  // namespace powerhost

#endif
