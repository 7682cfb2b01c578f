// Short names of the DOS extended error codes, for the "error" operand.
#pragma once

#include <cstdint>

// The name of `code` ("file-not-found" for 2), or nullptr when the table has none.
const char* dos_error_name(uint16_t code);

// The name of `code`, or "error-" and its decimal digits, with a NUL, into `text`
// (at least error_text_size bytes); returns the length.
constexpr uint16_t error_text_size = 32;
uint16_t dos_error_text(char* text, uint16_t code);

// The decimal digits of `value`, without a NUL, at `text`; returns their count.
uint16_t put_decimal(char* text, uint32_t value);
