// The walk over a table's rules and the evaluation of the fitting rule's operands,
// in portable C++ for the host build; the DOS build has it in assembly
// (platform/dos/match_rules.S).
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/log_sink.h"
#include "intercept/message_marks.h"
#include "intercept/text_slots.h"

// The DOS build has it in match_rules.S too, beside the walk, whose loop it is.
const uint16_t* rule_words(const rule& match, uint16_t words[operand_words], text_word_set& text_words) {
    text_words = 0;
    // An absent operand yields 0 and only reduces slot_index, which is done here.
    slot_index &= text_slot_count - 1;
    // Operands follow one another: without the first there is none, and no word
    // list reads as seven words of 0.
    if (rule_param(match, 1) == nullptr) return nullptr;
    // The operands that the value left out read as 0; the others are evaluated
    // from the last to the first.
    int n = operand_words;
    for (; match.operand_offsets[n - 1] == 0; --n) words[n - 1] = 0;
    do {
        const char* operand = match.format + match.operand_offsets[n - 1];
        uint16_t word = 0;
        if (!register_operand(operand, word)) {
            bool is_text;
            word = text_operand_word(operand, is_text);
            if (is_text) text_words = static_cast<text_word_set>(text_words | 1 << (n - 1));
        }
        words[n - 1] = word;
    } while (--n >= 1);
    return words;
}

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
