#include "intercept/hook_slots.h"

#include "intercept/call_results.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"

volatile uint16_t pass_through = 1;
far_address hook_previous_vectors[hook_slot_count];
uint16_t hook_current_slot;
uint8_t hook_first_bytes[hook_slot_count][first_byte_set_size];
uint16_t hook_handing;
uint16_t hook_flags_left;
uint16_t xms_slot = no_xms_slot;
uint8_t hook_chain_handing[hook_slot_count];
uint8_t hook_through_handing[hook_slot_count];
rule hook_no_rules[1];
far_address xms_driver;
far_address xms_query_frame;

int16_t hook_numbers[hook_slot_count];
const rule* hook_tables[hook_slot_count];
const rule* hook_results[hook_slot_count];
uint8_t hook_rule_starts[hook_slot_count][rule_start_groups];
uint8_t hook_result_starts[hook_slot_count][rule_start_groups];
uint8_t hook_success_starts[hook_slot_count][rule_start_groups];

const rule* rules_for_call(int16_t slot) { return hook_tables[slot] + hook_rule_starts[slot][snapshot.ax >> 12]; }

const rule* results_for_call(int16_t slot) {
    const rule* results = hook_results[slot];
    return results != nullptr ? results + hook_result_starts[slot][snapshot.ax >> 12] : nullptr;
}

namespace {

uint8_t vector_of(int16_t number) { return static_cast<uint8_t>(number & 0xFF); }

// INT 25h and 26h return with a far return that leaves the flags on the stack.
bool returns_with_flags_pushed(int16_t number) { return vector_of(number) == 0x25 || vector_of(number) == 0x26; }

constexpr uint8_t xms_query_ah = 0x43;  // INT 2Fh 4310h

}  // namespace

void hook_examine() {
    snapshot.intno = hook_numbers[hook_current_slot];
    hook_handing = chain_call;
    // The records exist once some slot has result rules; without them nothing of
    // the results' code runs (it is not resident then).
    if (calls_in_flight != nullptr) {
        examine_with_results();
        return;
    }
    match_rules(rules_for_call(static_cast<int16_t>(hook_current_slot)));
}

int16_t install_hooks(const setup_entry* list, rule* const tables[hook_slot_count]) {
    int16_t k = 0;
    clear_rule(hook_no_rules[0]);
    for (; k < hook_slot_count && list[k].number >= 0; ++k) {
        hook_numbers[k] = list[k].number;
        hook_tables[k] = tables[k];
        // A call that no rule of its table logs has no result either: the table's
        // first bytes are all that can need a look.
        first_bytes_that_fit(tables[k], hook_first_bytes[k]);
        bool xms = list[k].number == xms_setup_number;
        hook_chain_handing[k] = xms ? xms_chain_call : chain_call;
        hook_through_handing[k] = xms                                      ? xms_call_through
                                  : returns_with_flags_pushed(list[k].number) ? call_through_flags_left
                                                                              : call_through;
        if (xms) {
            hook_previous_vectors[k] = xms_driver;
            if (xms_driver.segment != 0) xms_slot = static_cast<uint16_t>(k);
            continue;
        }
        hook_previous_vectors[k] = get_vector(vector_of(list[k].number));
        set_vector(vector_of(list[k].number), interception_entry(k, hook_previous_vectors[k]));
    }
    // The address query must reach the examination, whatever INT 2Fh's rules log.
    for (int16_t s = 0; s < k && xms_slot != no_xms_slot; ++s) {
        if (hook_numbers[s] == multiplex_interrupt) hook_first_bytes[s][xms_query_ah / 8] |= 1 << xms_query_ah % 8;
    }
    return k;
}

void remove_hooks(int16_t installed) {
    for (int16_t k = static_cast<int16_t>(installed - 1); k >= 0; --k) {
        if (hook_numbers[k] != xms_setup_number) set_vector(vector_of(hook_numbers[k]), hook_previous_vectors[k]);
    }
}
