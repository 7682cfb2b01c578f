// The log sink: messages appended to the log file, or held while DOS is busy.
#pragma once

#include "intercept/formatter.h"

#include <cstdint>

constexpr uint16_t pending_buffer_size = 8192;
constexpr uint16_t overflow_threshold = 6143;  // held characters that make the next held message overflow

extern const char* log_file_name;
extern char pending_buffer[pending_buffer_size];
extern uint16_t pending_overflow;

// `words` holds seven operand words; it may be nullptr for an empty format.
// `text_words` tells which of them may designate a text (see formatter.h).
void log_message(const char* format, const uint16_t* words, text_word_set text_words = any_word_text);

// True while DOS must not be called (InDOS or critical-error flag set). The first
// call looks the flag addresses up.
bool dos_busy();
