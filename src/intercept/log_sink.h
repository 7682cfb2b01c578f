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

// The end of the run, after the hooks are gone: the fold's count line, if a run of
// repeats is open, and the held text go to the file. The open is tried whatever
// the back-off after failed opens says: this is the last chance.
void flush_log();

// True while DOS must not be called (InDOS or critical-error flag set). The first
// call looks the flag addresses up.
bool dos_busy();

// The current process (DOS's own record of it, in its swappable data area), or 0
// when that area was not found (before the first dos_busy).
uint16_t current_process();

// ---- Failed opens ------------------------------------------------------------
// An open of the log file that fails is tried again at the next two messages; after
// three failures in a row the next try waits for `open_retry_ticks` BIOS ticks, or
// as long as the failed try took if that is longer, so that a drive whose every
// open costs the kernel's retries takes at most half the child's time. Messages
// are held meanwhile as while DOS is busy. An open that works ends the waiting.
constexpr uint8_t open_tries_before_waiting = 3;
constexpr uint16_t open_retry_ticks = 18;  // about a second (18.2 ticks a second)

// ---- Folding -----------------------------------------------------------------
// With folding on, a message equal to the one before, byte for byte, is not
// written but counted; the message that ends such a run of repeats, or the end of
// the run, brings the count line first: "... N more\n" (a line feed before it when
// the repeated message did not end its line). Messages longer than `fold_keep`
// characters, and messages of no characters, are never folded.
constexpr uint16_t fold_keep = 192;

// The ways other than the commonest, as bits of one byte that log_message.S tests
// at once: 0 while folding is off and no open has failed.
constexpr uint8_t sink_folding = 1;        // set_message_folding(true)
constexpr uint8_t sink_opens_failing = 2;  // an open failed since the last one that worked
extern "C" uint8_t sink_ways;

// Before the first message. Inline: the start-up's one call costs a few bytes.
[[gnu::always_inline]] inline void set_message_folding(bool on) {
    sink_ways = static_cast<uint8_t>(on ? sink_ways | sink_folding : sink_ways & ~sink_folding);
}
