// What the matcher shares with match_rules, the loop over a walk's rules and a
// fitting rule's operands, which has two implementations: match_rules.cpp, which
// the host build uses, and platform/dos/match_rules.S, which the DOS build uses in
// its place. The assembly reads the rule, the register table and the snapshot at
// the offsets that the static_asserts below fix for the DOS build (4-byte pointers).
#pragma once

#include "config/rule_table.h"
#include "intercept/register_snapshot.h"

#include <cstddef>
#include <cstdint>

// The register names by the folded first two characters of a name: the key
// (first | second << 8) times register_multiplier, in 16 bits, shifted right by 11.
constexpr int hash_slots = 32;
constexpr uint16_t register_multiplier = 14309;

struct register_slot {
    uint16_t key;     // 0: no name in this slot
    uint8_t offset;   // of the value in register_snapshot: a word, or the byte of a half
    uint8_t is_byte;  // a high or low half
    char rest[4];     // the letters after the first two of a five-letter name; "" for two
};
struct register_hash {
    register_slot slots[hash_slots];
};
extern "C" const register_hash register_hash_table;

static_assert(sizeof(register_slot) == 8 && offsetof(register_slot, offset) == 2 &&
                  offsetof(register_slot, is_byte) == 3 && offsetof(register_slot, rest) == 4,
              "match_rules.S reads register_slot at these offsets");
#ifdef MIRVEX_DOS_BUILD
static_assert(offsetof(rule, open_bytes) == 8 && offsetof(rule, operand_offsets) == 9 &&
                  offsetof(rule, format) == 16 && sizeof(rule) == 18,
              "match_rules.S reads rule at these offsets");
#endif
static_assert(offsetof(register_snapshot, bx) == 12 && offsetof(register_snapshot, dx) == 14 &&
                  offsetof(register_snapshot, cx) == 16 && offsetof(register_snapshot, ax) == 18,
              "match_rules.S finds the pattern bytes at these offsets");

// The first rule of the table (nullptr: none) that fits the snapshot, or nullptr.
const rule* first_fitting_rule(const rule* table);

// True, with its value, when the operand names a register, its case aside.
bool register_operand(const char* text, uint16_t& value);

// The word of an operand that names no register (a memory name, a literal, or
// anything else, which gives 0); `is_text` is set when the word designates the
// text slot that the operand has just filled.
extern "C" uint16_t text_operand_word(const char* text, bool& is_text);

// The format of a rule into format_copy: without its opening quote, at most 127
// characters, without a closing quote when that is the last character kept.
void copy_format(const char* format);

// The string form of memory (up to the first NUL, at most 191 bytes, control
// bytes shown as '*') into a text slot.
void read_string_text(char* slot, uint16_t segment, uint16_t offset);
