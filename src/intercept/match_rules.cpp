// The walk over a table's rules and the evaluation of the fitting rule's operands,
// in portable C++ for the host build; the DOS build has it in assembly
// (platform/dos/match_rules.S).
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/log_sink.h"
#include "intercept/message_marks.h"

void match_rules(const rule* table) {
    const rule* match = first_fitting_rule(table);
    if (match == nullptr) {
        log_message("", nullptr);
        return;
    }
    uint16_t words[operand_words];
    text_word_set text_words = 0;
    const uint16_t* message_words = rule_words(*match, words, text_words);
    copy_format(match->format);
    // An empty format stays empty: marks alone are no message.
    bool marked = format_copy[0] != '\0' && (message_marks & (mark_time | mark_program)) != 0;
    char buffer[marked_format_size];
    log_message(marked ? marked_format_now(buffer) : format_copy, message_words, text_words);
}
