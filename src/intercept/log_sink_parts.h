// What the log sink shares with log_message, which has two implementations:
// log_message.cpp, which the host build uses, and platform/dos/log_message.S, which
// the DOS build uses in its place. The assembly takes the commonest way itself (a
// message written, nothing held, folding off) and the repeat of a folded message,
// and hands every other case to sink_message or fold_new_message.
#pragma once

#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/text_slots.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

static_assert(static_cast<uint8_t>(log_close_result::nothing_written) == 1, "log_message.S tests this value");

// 0:0 until the first dos_busy call looks them up; unchanged afterwards.
extern far_address indos_flag;
extern far_address critical_error_flag;

// The whole way of a message: written with the held text before it, or held.
extern "C" void sink_message(const char* format, const uint16_t* words, text_word_set text_words);

// Holds a message in pending_buffer: a message longer than the room after the held
// text is cut at the buffer's end; past the overflow threshold the notice takes
// the place of the held text.
extern "C" void hold_message(const char* format, const uint16_t* words, text_word_set text_words);

// A try at the log file that failed (an open, or a write to the file kept open),
// begun at BIOS tick `started`: counted for the back-off.
extern "C" void note_failed_try(uint16_t started);
// An open of the log file that failed: a failed try unless it failed for want of a
// handle (log_message.S calls it after its own open).
extern "C" void note_failed_open(uint16_t started);

extern uint8_t failed_opens;  // in a row, at most open_tries_before_waiting

// The back-off ends: the next open is tried whatever the failed ones said.
inline void forget_failed_opens() {
    failed_opens = 0;
    sink_ways = static_cast<uint8_t>(sink_ways & ~sink_opens_failing);
}

// ---- Folding -------------------------------------------------------------------
// log_message expands a message into a text area of fold_keep characters and a NUL
// (the count is -1 when the message does not fit), and compares it with the kept one.

extern "C" char fold_kept[fold_keep];
extern "C" uint16_t fold_kept_length;  // 0: nothing kept
extern "C" uint32_t fold_repeats;      // repeats of the kept message not written; stays at its top

// True when the expanded message (`length` characters at `text`; -1 when too long)
// is a repeat of the kept one.
inline bool is_fold_repeat(const char* text, int16_t length) {
    return length > 0 && static_cast<uint16_t>(length) == fold_kept_length &&
           __builtin_memcmp(text, fold_kept, static_cast<uint16_t>(length)) == 0;
}

inline void count_fold_repeat() {
    if (fold_repeats != UINT32_MAX) ++fold_repeats;
}

// A message that is not a repeat, expanded at `text`, ends the run (end_fold_run);
// when it has 1 to fold_keep characters it becomes the kept one. The caller then
// hands it to the sink as without folding.
extern "C" void fold_new_message(const char* text, int16_t length);

// A repeat known by its inputs: once two repeats in a row have been found by their
// expansion with equal inputs (the format's text, the text-word set, each word's value, or
// for a word that designates a text slot, the slot's text), a call with those inputs
// again is a repeat without being expanded. A format that reads memory by itself (an
// F size letter, or any F: it is not parsed), one of more than 127 characters and the
// held text never make inputs.
extern "C" bool fold_inputs_repeat(const char* format, const uint16_t* words, text_word_set text_words);

// What note_fold_repeat_inputs keeps; platform/dos/log_message.S reads it at these
// offsets for its fold_inputs_repeat (log_message.cpp has the portable one).
enum : uint8_t { inputs_unknown, inputs_noted, inputs_proven };
struct fold_inputs_record {
    uint16_t words[operand_words];
    uint16_t text_sizes[operand_words];  // of a designated slot's text with its NUL, else 0
    uint16_t format_size;                // with its NUL
    uint8_t state;
    text_word_set text_words;
    uint8_t designating;  // the words that designated a slot, by bit
    char format[128];     // the format's text: the matcher hands each on in one place
    char texts[fold_keep + 1];  // the slots' texts, each with its NUL, in word order
};
static_assert(text_slot_count == 16 && text_slot_size == 192 && first_slot_word == 0xFFE0 && operand_words == 7,
              "log_message.S finds a slot's text by these");
static_assert(offsetof(fold_inputs_record, text_sizes) == 14 && offsetof(fold_inputs_record, format_size) == 28 &&
                  offsetof(fold_inputs_record, state) == 30 && offsetof(fold_inputs_record, text_words) == 31 &&
                  offsetof(fold_inputs_record, designating) == 32 && offsetof(fold_inputs_record, format) == 33 &&
                  offsetof(fold_inputs_record, texts) == 161,
              "log_message.S reads fold_inputs at these offsets");
extern "C" fold_inputs_record fold_inputs;
// The call's inputs equal those noted (the state aside).
bool fold_inputs_equal(const char* format, const uint16_t* words, text_word_set text_words);
// After a repeat found by its expansion: its inputs are noted, or, equal to those
// noted at the repeat before, proven.
extern "C" void note_fold_repeat_inputs(const char* format, const uint16_t* words, text_word_set text_words);

// The count line of an open run, if any, goes to the sink as a message of its own;
// nothing is kept any more, so the next message starts a new run.
extern "C" void end_fold_run();
