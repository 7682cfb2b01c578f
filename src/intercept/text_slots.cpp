// The text slots that operands fill, and which operand words stand for a text.
#include "intercept/text_slots.h"

#include "intercept/log_sink.h"

uint16_t slot_index;

const char* designated_text(uint16_t word) {
    if (word >= first_slot_word && word - first_slot_word < text_slot_count) {
        return text_slot_ring[word - first_slot_word];
    }
    if (word == held_text_word) return pending_buffer;
    return nullptr;
}
