// What the log sink shares with log_message, which has two implementations:
// log_message.cpp, which the host build uses, and platform/dos/log_message.S, which
// the DOS build uses in its place. The assembly takes the commonest way itself (a
// message written, nothing held, folding off) and the repeat of a folded message,
// and hands every other case to sink_message or fold_new_message.
#pragma once

#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "platform/platform.h"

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

// The count line of an open run, if any, goes to the sink as a message of its own;
// nothing is kept any more, so the next message starts a new run.
extern "C" void end_fold_run();
