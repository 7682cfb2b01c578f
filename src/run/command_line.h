// The front and back end of a run: the command line, the log file, the signals,
// the child, and the exit status.
#pragma once

#include <cstdint>

constexpr int setup_section_size = 192;
constexpr int max_setup_text = 184;

struct run_request {
    char setup_section[setup_section_size];  // "mirvex." + at most 184 characters of setup text
    int16_t fallback_number;                 // the setup text read as hex when it is all one number, or -1
    const char* log_file_name;
    int command_position;  // word index of the command (2 or 3)
};

// Ends the program itself for the help (status 0) and for a usage error (status 1).
void parse_command_line(int argc, char** words, run_request* request);

// Creates the log file empty, or ends the program with "Can't open" and status 1.
void create_log_file(const char* log_file_name);

void ignore_signals();

// Runs the command word and its parameters; the child's return word, or -1.
int16_t run_child(int argc, char** words, int command_position);

[[noreturn]] void finish_run(int16_t result, const char* command_word);
