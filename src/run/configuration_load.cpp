#include "run/configuration_load.h"

#include "config/profile_reader.h"
#include "config/setup_list.h"
#include "intercept/call_results.h"
#include "intercept/log_sink.h"
#include "intercept/message_marks.h"
#include "platform/report.h"

namespace {

constexpr const char profile_name[] = "mirvex.ini";
constexpr const char empty_section_message[] = "%s: Section [%s] is empty or file %s not found\n";

setup_entry* load_setup(const run_request& request, setup_entry* fallback) {
    setup_entry* list = nullptr;
    if (load_setup_list(profile_name, request.setup_section, &list) >= 1) return list;
    // Rejects -1, meaning no number, and values beyond the 256 interrupt vectors: "21" passes as
    // 33, "100" fails as 256.
    if (request.fallback_number < 0 || request.fallback_number > 255) {
        fail(empty_section_message, request.setup_section, profile_name);
    }
    fallback[0].number = request.fallback_number;
    return fallback;
}

void load_rules(const setup_entry* list, rule* tables[hook_slot_count]) {
    for (int i = 0; i < hook_slot_count && list[i].number >= 0; ++i) {
        if (list[i].rule_section == no_rule_section) {
            tables[i] = hook_no_rules;
            continue;
        }
        if (load_rule_table(profile_name, list[i].rule_section, &tables[i]) < 1) {
            fail(empty_section_message, list[i].rule_section, profile_name);
        }
        order_rules_by_ah(tables[i]);
        find_rule_starts(tables[i], hook_rule_starts[i]);
    }
}

// [mirvex] log=, or MIRVEX_LOG=reopen or keep in its place when it is set: bin/mirvex
// sets reopen, since DOSBox shows the host a file's new lines only when it is
// closed, and there an open costs little.
bool log_reopening() {
    bool reopen = load_log_reopen_option(profile_name);
    const char* named = environment_value("MIRVEX_LOG");
    if (named == nullptr) return reopen;
    if (compare_nocase(named, "reopen") == 0) return true;
    return compare_nocase(named, "keep") == 0 ? false : reopen;
}

}  // namespace

void load_configuration(const run_request& request, setup_entry* fallback, setup_entry** list,
                        rule* tables[hook_slot_count]) {
    // First, while the profile is fresh: the shipped profile has [mirvex] on top.
    set_message_folding(load_fold_option(profile_name));
    log_stream_set_reopening(log_reopening());
    message_marks = static_cast<uint8_t>((load_on_off_option(profile_name, time_option) ? mark_time : 0) |
                                         (load_on_off_option(profile_name, durations_option) ? mark_durations : 0) |
                                         (load_on_off_option(profile_name, program_option) ? mark_program : 0));
    *list = load_setup(request, fallback);
    load_rules(*list, tables);
    prepare_results(profile_name, *list);
    profile_read("", "", "", nullptr, 0, "");
}
