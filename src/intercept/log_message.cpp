// log_message for the host build; the DOS build has it in assembly
// (platform/dos/log_message.S), which takes the commonest way itself.
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"

void log_message(const char* format, const uint16_t* words, text_word_set text_words) {
    sink_message(format, words, text_words);
}
