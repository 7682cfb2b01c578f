// The walk over a table's rules and the evaluation of the fitting rule's operands,
// in portable C++ for the host build; the DOS build has it in assembly
// (platform/dos/match_rules.S).
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/text_slots.h"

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
    log_message(format_copy, message_words, text_words);
}
