// The "%x" reading of formatted input: white space, an optional sign, an optional
// 0x or 0X, hexadecimal digits up to the first other character.
#pragma once

#include <cstdint>

// True when at least one digit was read; *value gets the low 16 bits, negated for '-'.
bool read_hex(const char* text, int16_t* value);
