// The message formatter: printf-style expansion over seven 16-bit operand words.
#pragma once

#include "platform/platform.h"

#include <cstdint>

constexpr int operand_words = 7;

// Both return the count of characters produced (negative when the scan stopped).
int16_t format_to_file(text_stream* stream, const char* format, const uint16_t words[operand_words]);

// Writes at most room - 1 characters and a NUL at `place` (nothing when room is 0).
int16_t format_to_buffer(char* place, uint16_t room, const char* format,
                         const uint16_t words[operand_words]);
