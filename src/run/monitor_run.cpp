#include "run/monitor_run.h"

#include "run/command_line.h"

void monitor_run(int argc, char** words) {
    run_request request;
    parse_command_line(argc, words, &request);
    // The configuration is loaded here, before the log file is touched.
    create_log_file(request.log_file_name);
    ignore_signals();
    // The hooks go in here; interception is switched on only around the child.
    int16_t result = run_child(argc, words, request.command_position);
    // The hooks come out here, and held messages are written.
    finish_run(result, words[request.command_position]);
}
