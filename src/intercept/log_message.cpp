// log_message for the host build; the DOS build has it in assembly
// (platform/dos/log_message.S), which takes the commonest way itself and folds a
// repeat without a call.
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"

void log_message(const char* format, const uint16_t* words, text_word_set text_words) {
    if ((sink_ways & sink_folding) == 0 || format[0] == '\0') {
        sink_message(format, words, text_words);
        return;
    }
    char text[fold_keep + 1];
    int16_t length = format_to_buffer(text, fold_keep + 1, format, words, text_words);
    if (is_fold_repeat(text, length)) {
        count_fold_repeat();
        if (pending_buffer[0] != '\0') sink_message("", nullptr, any_word_text);  // as a call that logs nothing
        return;
    }
    fold_new_message(text, length);
    sink_message(format, words, text_words);
}
