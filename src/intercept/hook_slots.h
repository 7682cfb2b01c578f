// The eight hook slots: vectors pointed at the interception entries, and the
// examination that an entry runs for each call it does not pass through.
#pragma once

#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/matcher.h"
#include "platform/platform.h"

#include <cstdint>

constexpr int hook_slot_count = 8;

// Shared with the interception entries, which read them by name.
extern "C" {
extern volatile uint16_t pass_through;  // non-zero: every entry chains at once
extern far_address hook_previous_vectors[hook_slot_count];
extern uint16_t hook_current_slot;  // the slot whose call is being examined
// The AH values that some rule of each slot accepts. While nothing is held, a call
// with another AH would only run the empty-format flush, which does nothing: the
// entry then chains at once.
extern uint8_t hook_first_bytes[hook_slot_count][first_byte_set_size];
void hook_examine();                // called by an entry on the interception stack
}

// Points the vector of each entry, in list order and up to the first negative
// number, at its slot's entry; returns the number of slots installed.
int16_t install_hooks(const setup_entry* list, rule* const tables[hook_slot_count]);

// Puts the previous vectors back, the slot installed last first.
void remove_hooks(int16_t installed);
