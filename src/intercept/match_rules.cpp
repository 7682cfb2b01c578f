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
    // An absent operand yields 0 and only reduces slot_index, which is done here.
    slot_index &= text_slot_count - 1;
    const uint16_t* message_words = words;
    if (rule_param(*match, 1) == nullptr) {
        // Operands follow one another: without the first there is none, and no
        // word list reads as seven words of 0.
        message_words = nullptr;
    } else {
        // The operands that the value left out read as 0; the others are evaluated
        // from the last to the first.
        int n = operand_words;
        for (; match->operand_offsets[n - 1] == 0; --n) words[n - 1] = 0;
        do {
            const char* operand = match->format + match->operand_offsets[n - 1];
            uint16_t word = 0;
            if (!register_operand(operand, word)) {
                bool is_text;
                word = text_operand_word(operand, is_text);
                if (is_text) text_words = static_cast<text_word_set>(text_words | 1 << (n - 1));
            }
            words[n - 1] = word;
        } while (--n >= 1);
    }
    copy_format(match->format);
    log_message(format_copy, message_words, text_words);
}
