// The message formatter: printf-style expansion over seven 16-bit operand words.
#pragma once

#include "platform/platform.h"

#include <cstdint>

constexpr int operand_words = 7;

// Which words may designate a text for "%s": bit k for the word w(k+1). A message
// of the matcher marks only the words of its text operands, so that a register
// whose value happens to be a slot word still prints as a word that names nothing.
using text_word_set = uint8_t;
constexpr text_word_set any_word_text = 0x7F;

// Both return the count of characters produced (negative when the scan stopped).
// No word list (nullptr) reads as seven words of 0.
int16_t format_to_file(text_stream* stream, const char* format, const uint16_t words[operand_words],
                       text_word_set text_words = any_word_text);

// Writes at most room - 1 characters and a NUL at `place` (nothing when room is 0).
int16_t format_to_buffer(char* place, uint16_t room, const char* format, const uint16_t words[operand_words],
                         text_word_set text_words = any_word_text);

// The same, telling also how many of the words the format took (at most
// operand_words): what the profile checker compares with a rule's operands.
int16_t format_to_buffer_taking(char* place, uint16_t room, const char* format, const uint16_t words[operand_words],
                                text_word_set text_words, int* words_taken);
