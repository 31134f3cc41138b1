// SPDX-License-Identifier: Apache-2.0
#include "bench/operations.h"

#include <hardware/power.h>
#include <unistd.h>

#include <iterator>

#include "bench/alternatives.h"
#include "bench/floors.h"
#include "power/init_settings.h"

namespace bench {
namespace {

// The value 1 matches the text in kBoostBuffer, so this row and its floor write the same bytes.
void touch_boost(Rig& rig) { rig.boosted.touch_boost(1); }

void interaction_hint(Rig& rig) {
    rig.boosted.hmi->powerHint(rig.boosted.hmi, POWER_HINT_INTERACTION, nullptr);
}

void set_interactive(Rig& rig) {
    // Flipping the low bit before the call makes successive runs alternate between the two states.
    rig.interactive ^= 1;
    rig.boosted.hmi->setInteractive(rig.boosted.hmi, rig.interactive);
}

void ignored_hint(Rig& rig) { rig.boosted.hmi->powerHint(rig.boosted.hmi, POWER_HINT_VSYNC, nullptr); }

// Uses the module that was started without boost nodes, so its handles are unusable and no write
// is made.
void masked_boost(Rig& rig) { rig.unboosted.touch_boost(1); }

// Each init opens its handles anew, and without the closes they would pile up until the process
// ran out. The list of handles is not refreshed here: the row relies on open returning the lowest
// free numbers, so that every init gets the same ones back.
void power_init(Rig& rig) {
    rig.restarted.init();
    for (int fd : rig.kept_fds) {
        close(fd);
    }
}

// Leaves the rig's handles alone, since opening its own is the cost being measured.
void open_write_close(Rig&) { open_write_close_boost(); }

void snprintf_variant(Rig& rig) { (void)snprintf_boost(rig.touch_boost_fd, rig.long_touch_boost_fd, 1); }

// Every row has the same signature, so the table can hold them all.
// cppcheck-suppress constParameterCallback
void floor_two_writes(Rig& rig) { two_writes(rig.touch_boost_fd, rig.long_touch_boost_fd); }

// Makes the same flip, on the same field, as set_interactive, so that both rows carry its cost.
void floor_one_write(Rig& rig) {
    rig.interactive ^= 1;
    one_write(rig.fb_status_fd, rig.interactive);
}

void floor_start_up(Rig&) { bare_start_up(); }

// Still called through the table's function pointer, so its time is that of the loop and the
// indirect call.
void empty_call(Rig&) {}

// Three kept opens and the existence test, open, write and close for each
// setting, then the row's three closes of the kept handles.
constexpr int kStartUpSystemCalls = 4 + 3 * static_cast<int>(std::size(init_settings)) + 3;

// The names are keys: a floor must repeat the name of another row exactly, or the reporter finds
// no time for it and drops the ratio. A target of 1.05 allows 5 percent over the floor, so a floor
// of 400 ns permits 420 ns. The 6 calls of open_write_close_boost are three for each of two nodes.
constexpr Operation kOperations[] = {
    {"touch_boost", touch_boost, "two_writes", 2, 1.05, false, "touch_boost(1): two 30-byte writes"},
    {"interaction_hint", interaction_hint, "two_writes", 2, 0, false,
     "powerHint(INTERACTION) through the record: a touch boost"},
    {"set_interactive", set_interactive, "one_write", 1, 1.05, false,
     "setInteractive through the record, alternating 1 and 0: one 1-byte write"},
    {"ignored_hint", ignored_hint, "empty_call", 0, 0, false, "powerHint(VSYNC): nothing to do"},
    {"masked_boost", masked_boost, "empty_call", 0, 0, false,
     "touch_boost(1) with both boost handles unusable: only the masked-off error line"},
    {"power_init", power_init, "bare_start_up", kStartUpSystemCalls, 0, true,
     "init with logs masked, then closing its three kept handles"},
    {"open_write_close_boost", open_write_close, "two_writes", 6, 0, false,
     "the peer: open, write 30 bytes, close, for each of the two nodes"},
    {"snprintf_boost", snprintf_variant, "two_writes", 2, 0, false,
     "the boost with snprintf for the conversion (this bench's own)"},
    {"two_writes", floor_two_writes, nullptr, 2, 0, false, "floor: two bare 30-byte writes"},
    {"one_write", floor_one_write, nullptr, 1, 0, false, "floor: one bare 1-byte write"},
    {"bare_start_up", floor_start_up, nullptr, kStartUpSystemCalls, 0, true,
     "floor: a start-up's system calls, then the same three closes"},
    {"empty_call", empty_call, nullptr, 0, 0, false, "floor: an empty operation through the same call"},
};

// Both names must be rows of the table above. If a boost takes 400 ns, the slower way must take at
// least 1200 ns to meet 3.0.
constexpr Comparison kComparisons[] = {
    {"touch_boost", "open_write_close_boost", 3.0},
};

}  // namespace

// The span views a static table, so references to its rows stay valid for the whole program, as
// registered benchmarks need.
std::span<const Operation> operations() { return kOperations; }

std::span<const Comparison> comparisons() { return kComparisons; }

}  // namespace bench
