#include "run/monitor_run.h"

#include "intercept/call_results.h"
#include "intercept/hook_slots.h"
#include "intercept/message_marks.h"
#include "intercept/log_sink.h"
#include "platform/platform.h"
#include "run/command_line.h"
#include "run/configuration_load.h"
#include "run/run_stop.h"

namespace {

// The interceptions' deepest use of it is about 1 600 bytes (the shipped setups,
// a profile of wide fields and every mark on, a game's interrupts): the rest is
// for the interrupt handlers of the program that run while a call is examined.
constexpr uint16_t private_stack_size = 6144;

// The one interrupt named by the setup text, with the rules of [default].
setup_entry fallback_setup_list[2] = {{-1, "default"}, {-1, nullptr}};

// From the log file's creation to the end: the interception's private stack lives
// in this frame, which the loading of the configuration, before it, does not reach.
[[noreturn, gnu::noinline]] void run_watched(int argc, char** words, const run_request& request,
                                             const setup_entry* list, rule* const tables[hook_slot_count]) {
    create_log_file(request.log_file_name);
    char private_stack[private_stack_size];
    set_interception_stack(private_stack + private_stack_size - 1);
    ignore_signals();

    if (message_marks != 0) start_run_clock();
    // Under the hooks, and below the stop, whose put-back vector table keeps them.
    install_idle_points(stop_armed ? stop_check_at_rest : nullptr);
    int16_t installed = install_hooks(list, tables);
    far_address vectors_at_start[256];
    arm_stop(vectors_at_start);
    pass_through = 0;
    int16_t result = run_child(argc, words, request.command_position);
    pass_through = 1;
    disarm_stop();
    if (calls_in_flight != nullptr) end_calls_in_flight();
    remove_hooks(installed);
    remove_idle_points();

    if (run_stopped()) {
        put_machine_back();
        report_stop();
        result = stopped_status;
    }
    flush_log();
    finish_run(result, words[request.command_position]);
}

}  // namespace

void monitor_run(int argc, char** words) {
    run_request request;
    parse_command_line(argc, words, &request);
    log_file_name = request.log_file_name;
    take_stop_setting();
    make_room_for_configuration();

    setup_entry* list = nullptr;
    rule* tables[hook_slot_count] = {};
    load_configuration(request, fallback_setup_list, &list, tables);
    dos_busy();  // looks the DOS flags up now, while nothing is hooked
    move_resident_part();
    run_watched(argc, words, request, list, tables);
}
