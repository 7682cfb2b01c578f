// The eight hook slots: vectors pointed at the interception entries, and the
// examination that an entry runs for each call it does not pass through.
#pragma once

#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/matcher.h"
#include "platform/platform.h"

#include <cstdint>

constexpr int hook_slot_count = 8;

// How the entry hands the call examined last to the previous handler.
enum : uint16_t {
    chain_call = 0,           // a jump: the previous handler returns to the caller
    call_through = 1,         // a call: the result is looked at when it returns
    call_through_flags_left = 2,  // the same for INT 25h and 26h, which return with the flags pushed
};

// Shared with the interception entries, which read them by name.
extern "C" {
extern volatile uint16_t pass_through;  // non-zero: every entry chains at once
extern far_address hook_previous_vectors[hook_slot_count];
extern uint16_t hook_current_slot;  // the slot whose call is being examined
// The AH values that some rule or result rule of each slot accepts. While nothing
// is held, a call with another AH would only run the empty-format flush, which
// does nothing: the entry then chains at once.
extern uint8_t hook_first_bytes[hook_slot_count][first_byte_set_size];
extern uint16_t hook_handing;        // what hook_examine decided: chain_call, call_through...
extern uint16_t hook_flags_left;     // at a return: 1 when the caller's flags are still pushed
void hook_examine();                 // called by an entry on the interception stack
void hook_returned();                // called by the return of a called-through call, likewise
}

// Each slot's interrupt number, rules and result rules (nullptr: none).
extern int16_t hook_numbers[hook_slot_count];
extern const rule* hook_tables[hook_slot_count];
extern const rule* hook_results[hook_slot_count];

// hook_examine once some slot has result rules (in hook_results.cpp, with the
// code that only the results need): it decides between chaining and calling.
void examine_with_results();

// Points the vector of each entry, in list order and up to the first negative
// number, at its slot's entry; returns the number of slots installed. The result
// rules are those that prepare_results put in hook_results.
int16_t install_hooks(const setup_entry* list, rule* const tables[hook_slot_count]);

// Puts the previous vectors back, the slot installed last first.
void remove_hooks(int16_t installed);
