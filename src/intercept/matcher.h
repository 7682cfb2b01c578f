// Rule matching and operand evaluation for one intercepted call.
#pragma once

#include "config/rule_table.h"
#include "intercept/formatter.h"

#include <cstdint>

constexpr int format_copy_size = 128;
extern char format_copy[format_copy_size];

// Finds the first rule of `table` that fits the snapshot and logs it; an unmatched
// call logs the empty format.
void match_rules(const rule* table);
bool rule_fits(const rule& candidate);

// The seven words of a matched rule's operands, evaluated from the last to the
// first, as match_rules evaluates them; the result is `words`, or nullptr for a
// rule without operands. `text_words` gets the words that designate texts.
const uint16_t* rule_words(const rule& match, uint16_t words[operand_words], text_word_set& text_words);
uint16_t evaluate_operand(const char* text);

// The AH values for which some rule of `table` can fit: AH = v is bit v % 8 of
// byte v / 8. A call whose AH is not in the set fits no rule of the table.
constexpr int first_byte_set_size = 32;
void first_bytes_that_fit(const rule* table, uint8_t set[first_byte_set_size]);
