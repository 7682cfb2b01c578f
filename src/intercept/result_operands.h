// The values of the result operands ("cf", "zf", "error", and the forms of data
// and answers), which the matcher asks for only when some rule names one. In the DOS build this code belongs to the
// results' part, which stays resident only when something needs it.
#pragma once

#include <cstdint>

// True, with its word, when the operand (of `length` characters, counted up to 7)
// is "cf" or "zf" (the flag, 0 or 1) or "error" (the name of the DOS error code in
// AX, in the next text slot; `is_text` is then set), their case aside, or one of
// the forms of data and answers (intercept/operand_forms.h).
bool result_operand_word(const char* text, uint16_t length, uint16_t& word, bool& is_text);
