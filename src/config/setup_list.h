// The setup list: which interrupts are monitored, and the rule section of each.
#pragma once

#include <cstdint>

struct setup_entry {
    int16_t number;            // interrupt number; negative ends the list
    const char* rule_section;  // nullptr in the terminator
};

constexpr int max_setup_entries = 8;  // interrupts

// The key of a setup section that names the rule section of the XMS driver's calls
// (letters in any case). Its entry, which is not an interrupt and is not counted
// among the eight, gets this number and comes last in the list. A setup that names
// it without INT 2Fh watches INT 2Fh too, with no rules (its entry's section is
// no_rule_section): that is where programs ask for the driver's address.
constexpr char xms_setup_key[] = "xms";
constexpr int16_t xms_setup_number = 0x100;
constexpr int16_t multiplex_interrupt = 0x2F;
extern const char no_rule_section[];
constexpr int max_setup_list = max_setup_entries + 1;

// The options section and its options.
constexpr char options_section[] = "mirvex";
constexpr char fold_option[] = "fold";
constexpr char log_option[] = "log";
constexpr char time_option[] = "time";
constexpr char durations_option[] = "durations";
constexpr char program_option[] = "program";

// The options section [mirvex], which no setup word names (a setup section is
// "mirvex." and the word): true for fold=on, false for fold=off or no such key,
// letters in any case. Any other value writes its message and ends the program
// with status 1.
bool load_fold_option(const char* file_name);
// The same section's key `log`: true for log=reopen (the log file opened, appended
// to and closed at every message), false for log=keep or no such key.
bool load_log_reopen_option(const char* file_name);
// Any key of that section that takes on or off the same way: time, durations,
// program.
bool load_on_off_option(const char* file_name, const char* key);

// Returns the number of entries of `section` (1 to 9, with the XMS driver's and an
// INT 2Fh entry that it adds) and stores the list, or 0 with
// `list` untouched. Every error writes its message and ends the program with status 1.
int16_t load_setup_list(const char* file_name, const char* section, setup_entry** list);
