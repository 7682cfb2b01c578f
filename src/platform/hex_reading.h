// The "%x" reading of formatted input: white space, an optional sign, an optional
// 0x or 0X, hexadecimal digits up to the first other character.
#pragma once

#include <cstdint>

// True when at least one digit was read; *value gets the low 16 bits, negated for '-'.
bool read_hex(const char* text, int16_t* value);

// The same reading when the whole text is that one number, or the number followed
// by an h or H in place of a 0x prefix; false for any other text.
bool read_whole_hex(const char* text, int16_t* value);
