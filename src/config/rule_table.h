// Rule tables: the logging rules of one monitored interrupt.
#pragma once

#include <cstdint>

constexpr int pattern_bytes = 8;   // AH, AL, BH, BL, CH, CL, DH, DL
constexpr int rule_params = 8;     // the format, then operands 1 to 7

struct rule {
    int16_t pattern[pattern_bytes];  // 0..255, or -1 for any value
    const char* params[rule_params];  // nullptr where the value gave no such parameter
};

// Returns the number of rules of `section` and stores the table (ended by a rule
// whose format is nullptr), or 0 with `table` untouched. Every error writes its
// message and ends the program with status 1.
int16_t load_rule_table(const char* file_name, const char* section, rule** table);

// 0-9, 10-15 for a-f and A-F, -1 for every other character.
int16_t hex_digit_value(char c);
