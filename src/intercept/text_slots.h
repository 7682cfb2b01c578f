// The ring of text slots that memory and literal operands fill, and the words that
// designate a text for the "%s" conversion.
#pragma once

#include <cstdint>

constexpr int text_slot_count = 16;
constexpr int text_slot_size = 192;  // 191 characters and a NUL

extern char text_slot_ring[text_slot_count][text_slot_size];
extern uint16_t slot_index;

// Operand words that designate a text: slot k is first_slot_word + k; the log sink's
// held text is held_text_word. No other word designates a text.
constexpr uint16_t first_slot_word = 0xFFE0;
constexpr uint16_t held_text_word = 0xFFF0;

// The text a word designates, or nullptr when it designates none.
const char* designated_text(uint16_t word);

// The word of the current slot, which an operand has just filled; the next
// operand gets the next slot.
inline uint16_t claim_text_slot(bool& is_text) {
    uint16_t word = static_cast<uint16_t>(first_slot_word + slot_index);
    ++slot_index;
    is_text = true;
    return word;
}
