// Folding of repeated messages: a message equal to the one before is counted, not
// written, and the run's count goes out as a line of its own ahead of the message
// that ends it. log_message (log_message.cpp, or platform/dos/log_message.S) expands
// each message and compares it with the kept one; the rest is here, with the end of
// the run, which brings the count line of an open run before the held text.
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"

char fold_kept[fold_keep];
uint16_t fold_kept_length;
uint32_t fold_repeats;

namespace {

// Without its first character when the repeated message ended its line.
constexpr char count_line_format[] = "\n... %lu more\n";

}  // namespace

void end_fold_run() {
    if (fold_repeats != 0) {
        uint16_t words[2];  // "%lu" takes the low word, then the high one
        __builtin_memcpy(words, &fold_repeats, sizeof words);
        bool line_ended = fold_kept[fold_kept_length - 1] == '\n';
        sink_message(count_line_format + (line_ended ? 1 : 0), words, 0);
        fold_repeats = 0;
    }
    fold_kept_length = 0;
}

void fold_new_message(const char* text, int16_t length) {
    end_fold_run();
    if (length <= 0) return;  // too long to keep (-1), or nothing to keep
    __builtin_memcpy(fold_kept, text, static_cast<uint16_t>(length));
    fold_kept_length = static_cast<uint16_t>(length);
}

void flush_log() {
    forget_failed_opens();
    end_fold_run();
    sink_message("", nullptr, any_word_text);
    log_stream_end();
}
