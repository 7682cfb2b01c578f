#include "run/command_line.h"

#include "platform/hex_reading.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

namespace {

constexpr const char usage_line[] = "Usage: mirvex [-setup] logfile command [parameters]\n";

constexpr const char help_text[] =
    "mirvex 1.2  Copyright (C) 2026 The mirvex developers\n"
    "\n"
    "Monitor interrupts while running a program.\n"
    "\n"
    "Usage: mirvex [-setup] logfile command [parameters]\n"
    "\n"
    "In the section [mirvex.setup] in the file mirvex.ini, is a list of\n"
    "interrupts to be monitored, and the names of the sections in which the\n"
    "logging texts for that interrupt are found. If setup is not specified,\n"
    "mirvex looks in the section [mirvex.default] instead.\n"
    "\n"
    "Logfile is the name of the file the loggings must be written to.\n"
    "\n"
    "Command is the program to run.\n"
    "\n"
    "Parameters are the optional parameters for command.\n"
    "\n"
    "SET MIRVEX_STOP=seconds (or a file name, or both) stops a program that\n"
    "never ends, at its next DOS call.\n";

// A lone "-" or "/" counts as well; an empty word does not.
bool is_option_word(const char* word) { return word[0] == '-' || word[0] == '/'; }

bool is_help_request(const char* word) {
    return (word[0] == '-' || word[0] == '/') && word[1] == '?' && word[2] == '\0';
}

void build_section_name(run_request* request, const char* setup_text) {
    const char prefix[] = "mirvex.";
    // The 7 prefix characters, 184 of setup text and a terminating zero fill the 192 bytes
    // exactly, so the three sizes must change together.
    uint16_t n = text_copy_cut(request->setup_section, prefix, sizeof prefix - 1);
    text_copy_cut(request->setup_section + n, setup_text, max_setup_text);
}

}  // namespace

void parse_command_line(int argc, char** words, run_request* request) {
    int arguments = argc - 1;
    if (arguments == 1 && is_help_request(words[1])) {
        write_text(standard_output(), help_text);
        program_exit(0);
    }
    const char* setup_text = nullptr;
    // The setup word may stand before or after the log name; with "-21 log prog" or "log -21 prog"
    // the command is word 3. Two option words in front match no branch and give the usage error.
    if (arguments >= 3 && is_option_word(words[1]) && !is_option_word(words[2])) {
        setup_text = words[1] + 1;
        request->log_file_name = words[2];
        request->command_position = 3;
    } else if (arguments >= 3 && is_option_word(words[2]) && !is_option_word(words[1])) {
        setup_text = words[2] + 1;
        request->log_file_name = words[1];
        request->command_position = 3;
    } else if (arguments >= 2 && !is_option_word(words[1])) {
        request->log_file_name = words[1];
        request->command_position = 2;
    } else {
        write_text(standard_error(), usage_line);
        program_exit(1);
    }
    build_section_name(request, setup_text != nullptr ? setup_text : "default");
    request->fallback_number = -1;
    int16_t number;
    // Only a text that is one number as a whole stands for an interrupt: "-fiels" or
    // "-21xyz" is a mistyped setup word.
    if (setup_text != nullptr && read_whole_hex(setup_text, &number)) request->fallback_number = number;
}
