#include "run/monitor_run.h"

#include "config/profile_reader.h"
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/call_results.h"
#include "intercept/hook_slots.h"
#include "intercept/log_sink.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "run/command_line.h"

namespace {

constexpr const char profile_name[] = "mirvex.ini";
constexpr const char empty_section_message[] = "%s: Section [%s] is empty or file %s not found\n";
constexpr uint16_t private_stack_size = 8192;

// The one interrupt named by the setup text, with the rules of [default].
setup_entry fallback_setup_list[2] = {{-1, "default"}, {-1, nullptr}};

setup_entry* load_setup(const run_request& request) {
    setup_entry* list = nullptr;
    if (load_setup_list(profile_name, request.setup_section, &list) >= 1) return list;
    if (request.fallback_number < 0 || request.fallback_number > 255) {
        fail(empty_section_message, request.setup_section, profile_name);
    }
    fallback_setup_list[0].number = request.fallback_number;
    return fallback_setup_list;
}

void load_rules(const setup_entry* list, rule* tables[hook_slot_count]) {
    for (int i = 0; i < hook_slot_count && list[i].number >= 0; ++i) {
        if (load_rule_table(profile_name, list[i].rule_section, &tables[i]) < 1) {
            fail(empty_section_message, list[i].rule_section, profile_name);
        }
    }
}

// From the log file's creation to the end: the interception's private stack lives
// in this frame, which the loading of the configuration, before it, does not reach.
[[noreturn, gnu::noinline]] void run_watched(int argc, char** words, const run_request& request,
                                             const setup_entry* list, rule* const tables[hook_slot_count]) {
    create_log_file(request.log_file_name);
    char private_stack[private_stack_size];
    set_interception_stack(private_stack + private_stack_size - 1);
    ignore_signals();

    int16_t installed = install_hooks(list, tables);
    pass_through = 0;
    int16_t result = run_child(argc, words, request.command_position);
    pass_through = 1;
    if (calls_in_flight != nullptr) end_calls_in_flight();
    remove_hooks(installed);

    flush_log();
    finish_run(result, words[request.command_position]);
}

}  // namespace

void monitor_run(int argc, char** words) {
    run_request request;
    parse_command_line(argc, words, &request);
    log_file_name = request.log_file_name;
    make_room_for_configuration();

    // First, while the profile is fresh: the shipped profile has [mirvex] on top.
    set_message_folding(load_fold_option(profile_name));
    setup_entry* list = load_setup(request);
    rule* tables[hook_slot_count] = {};
    load_rules(list, tables);
    prepare_results(profile_name, list);
    profile_read("", "", "", nullptr, 0, "");
    dos_busy();  // looks the DOS flags up now, while nothing is hooked
    move_resident_part();
    run_watched(argc, words, request, list, tables);
}
