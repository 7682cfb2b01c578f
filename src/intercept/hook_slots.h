// The eight hook slots: vectors pointed at the interception entries, and the
// examination that an entry runs for each call it does not pass through.
#pragma once

#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/matcher.h"
#include "platform/platform.h"

#include <cstdint>

// Eight interrupts and the XMS driver, whose calls come through a far call.
constexpr int hook_slot_count = max_setup_list;
constexpr int interrupt_slot_count = max_setup_entries;

// How the entry hands the call examined last to the previous handler.
enum : uint16_t {
    chain_call = 0,           // a jump: the previous handler returns to the caller
    call_through = 1,         // a call: the result is looked at when it returns
    call_through_flags_left = 2,  // the same for INT 25h and 26h, which return with the flags pushed
    xms_chain_call = 3,       // the XMS driver's calls, which come and go by far calls
    xms_call_through = 4,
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
// The slot of the XMS driver's calls, or no_xms_slot: its entry takes them.
extern uint16_t xms_slot;
void hook_examine();                 // called by an entry on the interception stack
void hook_returned();                // called by the return of a called-through call, likewise
}

constexpr uint16_t no_xms_slot = 0xFFFF;

// How each slot's calls are handed on, chained and called through (hook_handing's
// values): the XMS driver's come by far calls, INT 25h and 26h return with the
// flags pushed.
extern uint8_t hook_chain_handing[hook_slot_count];
extern uint8_t hook_through_handing[hook_slot_count];

// The table of a slot that logs nothing: INT 2Fh's, when only the XMS driver's
// calls are watched.
extern rule hook_no_rules[1];

// The driver's own entry (looked up by prepare_results), and the place of the caller's frame of an INT 2Fh 4310h
// call on its way (segment 0: none), whose answer is made the monitor's entry.
extern "C" far_address xms_driver;
extern far_address xms_query_frame;

// Each slot's interrupt number, rules and result rules (nullptr: none).
extern int16_t hook_numbers[hook_slot_count];
extern const rule* hook_tables[hook_slot_count];
extern const rule* hook_results[hook_slot_count];
// find_rule_starts of each slot's rules, of its results, and of its results for
// a result that is no failure (successes_only), set by the start-up once the
// tables are loaded and ordered; all 0 (every walk from the top) until then.
extern uint8_t hook_rule_starts[hook_slot_count][rule_start_groups];
extern uint8_t hook_result_starts[hook_slot_count][rule_start_groups];
extern uint8_t hook_success_starts[hook_slot_count][rule_start_groups];
// The slot's rules, or its result rules, from the first that can fit the call in
// the snapshot.
const rule* rules_for_call(int16_t slot);
const rule* results_for_call(int16_t slot);

// hook_examine once some slot has result rules (in hook_results.cpp, with the
// code that only the results need): it decides between chaining and calling.
void examine_with_results();

// Points the vector of each entry, in list order and up to the first negative
// number, at its slot's entry; returns the number of slots installed. The XMS
// driver's entry, last, takes the calls of xms_driver (none without one) and has
// no vector. The result
// rules are those that prepare_results put in hook_results.
int16_t install_hooks(const setup_entry* list, rule* const tables[hook_slot_count]);

// Puts the previous vectors back, the slot installed last first.
void remove_hooks(int16_t installed);
