// The values of the result operands, from the snapshot as the call returned.
#include "intercept/result_operands.h"

#include "config/rule_table.h"
#include "intercept/error_names.h"
#include "intercept/operand_forms.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/operand_names.h"

bool result_operand_word(const char* text, uint16_t length, uint16_t& word, bool& is_text) {
    if (length == 2) {
        uint16_t bit = is_folded_name(text, carry_flag_name) ? carry_bit
                       : is_folded_name(text, zero_flag_name) ? zero_bit
                                                              : 0;
        if (bit != 0) {
            word = (snapshot.flags & bit) != 0 ? 1 : 0;
            return true;
        }
    } else if (length == 5 && is_folded_name(text, error_name)) {
        dos_error_text(text_slot_ring[slot_index], snapshot.ax);
        word = claim_text_slot(is_text);
        return true;
    }
    // Their code stays resident only when some rule names one.
    return rules_name_data_forms && operand_form_word(text, word, is_text);
}
