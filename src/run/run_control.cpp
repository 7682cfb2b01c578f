// The back end of a run, which stays in memory while the child runs: the log
// file, the signals and the exit status. The command line is read in
// command_line.cpp, whose code is not kept once the configuration is loaded.
#include "run/command_line.h"

#include "platform/platform.h"
#include "platform/report.h"

// A drive error gives "Can't open" too, without a prompt.
void create_log_file(const char* log_file_name) {
    guard_critical_errors();
    text_stream* log = stream_open(log_file_name, open_mode::write);
    bool created = log != nullptr;
    if (created) {
        stream_close(log);
        log_stream_prepare(log_file_name);
    }
    unguard_critical_errors();
    if (!created) fail("%s: Can't open %s\n", log_file_name);
}

void ignore_signals() {
    ignore_signal(signal_kind::abort);
    ignore_signal(signal_kind::interrupt);
    ignore_signal(signal_kind::terminate);
}

void finish_run(int16_t result, const char* command_word) {
    if (result == -1) fail("%s: Unable to spawn %s\n", command_word);
    program_exit(static_cast<uint16_t>(result));
}
