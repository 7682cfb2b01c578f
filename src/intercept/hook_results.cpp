// The examination of calls once some slot has result rules, and of their returns.
// Like everything that only results need, it stays resident only with them.
#include "intercept/call_results.h"
#include "intercept/hook_slots.h"
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/message_marks.h"
#include "intercept/register_snapshot.h"

namespace {

// Where the processor's IP CS FLAGS lie on the caller's stack: above the entry's
// AX CX DX BX words, which the saved SP follows.
constexpr uint16_t frame_above_sp = 8;
uint16_t caller_frame_offset() { return static_cast<uint16_t>(snapshot.sp + frame_above_sp); }

// The call's message goes out now, with the kept texts not shown yet before it.
void log_call(const rule* table) {
    if (calls_in_flight_count != 0) {
        const rule* match = first_fitting_rule(table);
        if (match != nullptr && !format_is_empty(match->format)) show_calls_in_flight(-1);
    }
    match_rules(table);
}

// The register frame's words on the caller's stack, in the snapshot's order: BX
// where the saved SP points, ES below it.
constexpr uint16_t frame_es_below_bx = offsetof(register_snapshot, bx) - offsetof(register_snapshot, es);
constexpr uint16_t xms_address_query = 0x4310;

// The call logged, or kept for its result: true when it is to be passed on with a call.
bool examine_call(int slot) {
    if (calls_in_flight_count != 0) drop_calls_overrun(snapshot.ss, caller_frame_offset());
    const rule* results = results_for_call(static_cast<int16_t>(slot));
    const rule* first_fit = results != nullptr ? call_needs_result(results) : nullptr;
    const rule* rules = rules_for_call(static_cast<int16_t>(slot));
    if (first_fit == nullptr) {
        log_call(rules);
        return false;
    }
    return keep_call(rules, first_fit, static_cast<uint8_t>(slot), snapshot.ss, caller_frame_offset());
}

// INT 2Fh 4310h, while the XMS driver's calls are watched: passed on with a call,
// logged or not, so that its answer can be made the monitor's entry.
bool is_xms_address_query(int slot) {
    return xms_slot != no_xms_slot && hook_numbers[slot] == multiplex_interrupt && snapshot.ax == xms_address_query;
}

// The driver's address in the answer to the query whose frame this is becomes the
// monitor's entry. Another answer (a driver hooked in after the monitor started)
// is left as it is.
void answer_monitor_entry(uint16_t frame) {
    if (xms_query_frame.segment != snapshot.ss || xms_query_frame.offset != frame) return;
    xms_query_frame = far_address{0, 0};
    if (snapshot.es != xms_driver.segment || snapshot.bx != xms_driver.offset) return;
    far_address entry = xms_monitor_entry();
    write_real_word(snapshot.ss, snapshot.sp, entry.offset);
    write_real_word(snapshot.ss, static_cast<uint16_t>(snapshot.sp - frame_es_below_bx), entry.segment);
}

}  // namespace

void examine_with_results() {
    const int slot = hook_current_slot;
    bool through = examine_call(slot);
    if (is_xms_address_query(slot)) {
        xms_query_frame = far_address{caller_frame_offset(), snapshot.ss};
        through = true;
    }
    hook_handing = through ? hook_through_handing[slot] : hook_chain_handing[slot];
}

void hook_returned() {
    // The caller's frame lies 2 bytes higher when the flags were left pushed: the
    // return moved IP and CS down over them.
    uint16_t frame = static_cast<uint16_t>(caller_frame_offset() + (hook_flags_left != 0 ? 2 : 0));
    log_call_result(hook_numbers, snapshot.ss, frame);
    if (xms_query_frame.segment != 0) answer_monitor_entry(frame);
}
