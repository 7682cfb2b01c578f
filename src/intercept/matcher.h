// Rule matching and operand evaluation for one intercepted call.
#pragma once

#include "config/rule_table.h"

#include <cstdint>

constexpr int format_copy_size = 128;
extern char format_copy[format_copy_size];

// Finds the first rule of `table` that fits the snapshot and logs it; an unmatched
// call logs the empty format.
void match_rules(const rule* table);
bool rule_fits(const rule& candidate);
uint16_t evaluate_operand(const char* text);
