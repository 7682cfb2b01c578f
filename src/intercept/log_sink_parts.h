// What the log sink shares with log_message, which has two implementations:
// log_message.cpp, which the host build uses, and platform/dos/log_message.S, which
// the DOS build uses in its place. The assembly takes the commonest way itself (a
// message written, nothing held) and hands every other case to sink_message.
#pragma once

#include "intercept/formatter.h"
#include "platform/platform.h"

#include <cstdint>

// 0:0 until the first dos_busy call looks them up; unchanged afterwards.
extern far_address indos_flag;
extern far_address critical_error_flag;

// The whole way of a message: written with the held text before it, or held.
extern "C" void sink_message(const char* format, const uint16_t* words, text_word_set text_words);

// Holds a message in pending_buffer: a message longer than the room after the held
// text is cut at the buffer's end; past the overflow threshold the notice takes
// the place of the held text.
extern "C" void hold_message(const char* format, const uint16_t* words, text_word_set text_words);
