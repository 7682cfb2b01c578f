// Start-up and end-of-run reports: plain texts to the standard streams, and the
// one-line error messages that end the program with status 1.
#pragma once

#include "platform/platform.h"

extern const char program_name[];  // "mirvex", whatever name the program was started under

void write_text(text_stream* stream, const char* text);

// Writes `format` to `stream`, each "%s" replaced by the next of `args` (nullptr
// prints nothing); no other conversion is known.
void write_message(text_stream* stream, const char* format, const char* a1 = nullptr,
                   const char* a2 = nullptr, const char* a3 = nullptr, const char* a4 = nullptr);

// "%s: ..." messages: the program name fills the first "%s", the arguments the rest;
// written to standard error, then the program ends with status 1.
[[noreturn]] void fail(const char* format, const char* a1 = nullptr, const char* a2 = nullptr,
                       const char* a3 = nullptr);

// What the start-up writes on a processor before the 80386 (refuse_old_processor).
extern "C" const char old_processor_message[];
