// The results' preparations before the move of the resident part: the result
// rules loaded, the records of the calls in flight taken, the XMS driver looked up.
// Start-up code: the resident part leaves it behind.
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/call_results.h"
#include "intercept/file_names.h"
#include "intercept/hook_slots.h"
#include "intercept/message_marks.h"
#include "platform/platform.h"
#include "platform/report.h"

void prepare_results(const char* file_name, const setup_entry* list) {
    constexpr char out_of_memory_message[] = "%s: Out of memory\n";
    for (int i = 0; i < hook_slot_count && list[i].number >= 0; ++i) {
        rule* results = nullptr;
        // The XMS driver's calls and the query of its address are passed on with calls.
        bool calls_through = list[i].number == xms_setup_number;
        if (calls_through) xms_driver = xms_driver_entry();
        if (list[i].rule_section != no_rule_section &&
            load_result_table(file_name, list[i].rule_section, &results) >= 1) {
            order_rules_by_ah(results);
            find_rule_starts(results, hook_result_starts[i]);
            find_rule_starts(results, hook_success_starts[i], true);
            calls_through = true;
        }
        if (calls_through && !take_calls_in_flight()) fail(out_of_memory_message);
        hook_results[i] = results;
    }
    if (rules_name_files && (!take_calls_in_flight() || !take_file_names())) fail(out_of_memory_message);
    if (rules_name_files) note_standard_handles();
    // The marks take the examination with results, which logs through them.
    if (message_marks != 0 && !take_calls_in_flight()) fail(out_of_memory_message);
    // The file names and the marks lie after the forms' own code.
    keep_result_part(calls_in_flight != nullptr || rules_name_result_operands,
                     rules_name_data_forms || message_marks != 0,
                     rules_name_files || rules_name_process_or_time || message_marks != 0);
}

void note_standard_handles() {
    constexpr uint16_t device = 0x80, console_input = 0x01, console_output = 0x02, nul_device = 0x04;
    for (uint16_t k = 0; k < standard_handle_count; ++k) {
        handle_facts facts = current_handle_facts(k);
        standard_kind kind = facts.file_number == 0xFF                                  ? standard_kind::none
                             : (facts.device_word & device) == 0                        ? standard_kind::file
                             : (facts.device_word & (console_input | console_output)) != 0 ? standard_kind::console
                             : (facts.device_word & nul_device) != 0                    ? standard_kind::nul
                                                                                        : standard_kind::other_device;
        standard_handles[k] = standard_handle{facts.file_number, kind};
    }
}

bool take_calls_in_flight() {
    if (calls_in_flight == nullptr) {
        constexpr uint16_t records_size = calls_in_flight_limit * sizeof(call_in_flight);
        char* taken = static_cast<char*>(heap_take(records_size + kept_texts_size));
        if (taken == nullptr) return false;
        calls_in_flight = reinterpret_cast<call_in_flight*>(taken);
        kept_texts = taken + records_size;
    }
    return true;
}
