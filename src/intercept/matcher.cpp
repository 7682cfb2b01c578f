// Rule matching and operand evaluation for one intercepted call. Runs at interrupt
// time on the private stack: static storage only, no allocation, no DOS call.
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"

#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"
#include "intercept/register_snapshot.h"
#include "intercept/result_operands.h"
#include "intercept/text_slots.h"
#include "platform/operand_names.h"
#include "platform/platform.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>

register_snapshot snapshot;
char format_copy[format_copy_size];
bool rules_name_result_operands;
bool rules_name_data_forms;

namespace {

constexpr uint16_t format_limit = format_copy_size - 1;  // 127
constexpr uint16_t text_limit = text_slot_size - 1;      // 191
constexpr uint16_t area_bytes = 63;                      // character and hex forms
constexpr uint8_t first_printable = 32;
constexpr char hidden_byte = '*';
constexpr char dollar_end = '$';  // where the text of INT 21h 09h ends
constexpr uint8_t extended_fcb_flag = 0xFF;  // the first byte of an extended FCB
constexpr uint16_t extended_fcb_header = 7;  // before its standard part

static_assert((text_slot_count & (text_slot_count - 1)) == 0, "slot_index is reduced by a mask");

// ---- Names ----------------------------------------------------------------------
// Names are looked up at every evaluation, with A to Z folded to a to z as
// compare_nocase does. The first two characters of every register name, folded,
// are a key of their own, so a small hash of the operand's first two characters
// finds the one name it can be, and only the characters after them are compared.
// The two halves of a memory name are two-letter register names too.

constexpr uint16_t longest_name = 6;  // "a_dsdx"

constexpr uint16_t name_key(char first, char second) {
    return static_cast<uint16_t>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second) << 8);
}

// The length of a text, counted no further than one past the longest name.
uint16_t name_length(const char* text) {
    uint16_t n = 0;
    while (n <= longest_name && text[n] != '\0') ++n;
    return n;
}

// ---- Registers ------------------------------------------------------------------
// The names are operand_names.h's register_names.

// The offset of the register's word in register_snapshot.
constexpr uint8_t snapshot_field(machine_register word) {
    switch (word) {
    case machine_register::ax: return offsetof(register_snapshot, ax);
    case machine_register::bx: return offsetof(register_snapshot, bx);
    case machine_register::cx: return offsetof(register_snapshot, cx);
    case machine_register::dx: return offsetof(register_snapshot, dx);
    case machine_register::ds: return offsetof(register_snapshot, ds);
    case machine_register::es: return offsetof(register_snapshot, es);
    case machine_register::cs: return offsetof(register_snapshot, cs);
    case machine_register::ss: return offsetof(register_snapshot, ss);
    case machine_register::di: return offsetof(register_snapshot, di);
    case machine_register::si: return offsetof(register_snapshot, si);
    case machine_register::bp: return offsetof(register_snapshot, bp);
    case machine_register::sp: return offsetof(register_snapshot, sp);
    case machine_register::ip: return offsetof(register_snapshot, ip);
    case machine_register::flags: return offsetof(register_snapshot, flags);
    case machine_register::intno: return offsetof(register_snapshot, intno);
    }
    return 0;
}

// The top five bits of the key times the multiplier, in 16-bit arithmetic.
constexpr uint16_t hash_slot(uint16_t key, uint16_t multiplier) {
    return static_cast<uint16_t>(static_cast<uint16_t>(key * multiplier) >> 11);
}

// True when every register name gets a slot of its own.
constexpr bool names_hash_apart(uint16_t multiplier) {
    bool taken[hash_slots] = {};
    for (const register_name& entry : register_names) {
        uint16_t slot = hash_slot(name_key(entry.name[0], entry.name[1]), multiplier);
        if (taken[slot]) return false;
        taken[slot] = true;
    }
    return true;
}

// register_multiplier is the smallest such multiplier, found by trying them in
// turn; names that shared their first two letters would have none.
static_assert(names_hash_apart(register_multiplier), "the register names hash apart");

constexpr register_hash make_register_hash() {
    register_hash table{};
    for (const register_name& entry : register_names) {
        uint16_t key = name_key(entry.name[0], entry.name[1]);
        register_slot& slot = table.slots[hash_slot(key, register_multiplier)];
        uint8_t high = entry.part == register_part::high ? 1 : 0;
        slot.key = key;
        slot.offset = static_cast<uint8_t>(snapshot_field(entry.word) + high);
        slot.is_byte = entry.part != register_part::whole;
        for (int k = 0; k < 3; ++k) slot.rest[k] = entry.name[2 + k];
    }
    return table;
}

constexpr register_hash register_table_value = make_register_hash();

}  // namespace

const register_hash register_hash_table = register_table_value;

namespace {

// Both builds are little-endian x86: the high byte of a word follows its low byte.
[[gnu::always_inline]] inline uint16_t value_at(const register_slot& slot) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&snapshot) + slot.offset;
    return slot.is_byte != 0 ? bytes[0] : static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The slot of the register name that begins with the text's first two characters
// (neither a NUL), or -1.
[[gnu::always_inline]] inline int16_t pair_slot(const char* text) {
    uint16_t key = name_key(fold_letter(text[0]), fold_letter(text[1]));
    uint16_t slot = hash_slot(key, register_multiplier);
    return register_hash_table.slots[slot].key == key ? static_cast<int16_t>(slot) : int16_t{-1};
}

// Every name longer than two letters has five ("flags", "intno").
constexpr bool longer_names_have_five_letters() {
    for (const register_name& entry : register_names) {
        if (entry.name[2] != '\0' && (entry.name[4] == '\0' || entry.name[5] != '\0')) return false;
    }
    return true;
}
static_assert(longer_names_have_five_letters(), "names are of two letters or of five");

// The text after the first two characters equals the three after them in the name,
// folded, and ends there.
[[gnu::noinline]] bool rest_equal(const char* text, const char* name) {
    return fold_letter(text[0]) == name[0] && fold_letter(text[1]) == name[1] && fold_letter(text[2]) == name[2] &&
           text[3] == '\0';
}

// A text that names a register, of two characters at least; false leaves `value`
// alone.
[[gnu::always_inline]] inline bool register_value(const char* text, uint16_t& value) {
    if (text[0] == '\0' || text[1] == '\0') return false;
    int16_t slot = pair_slot(text);
    if (slot < 0) return false;
    const register_slot& entry = register_hash_table.slots[slot];
    if (entry.rest[0] == '\0' ? text[2] != '\0' : !rest_equal(text + 2, entry.rest)) return false;
    value = value_at(entry);
    return true;
}

// ---- Memory names -----------------------------------------------------------------
// The address registers are operand_names.h's segment_register_names and
// offset_register_names.

// Each address register is a two-letter register name too; its slot of the hash
// says which half of a memory name it may be.
constexpr uint8_t segment_role = 1;
constexpr uint8_t offset_role = 2;

struct role_table {
    uint8_t roles[hash_slots];
    bool complete;  // every address register found as a whole two-letter register
};

template <int count>
constexpr bool mark_roles(role_table& table, const char (&list)[count][3], uint8_t role) {
    for (const char* name : list) {
        uint16_t key = name_key(name[0], name[1]);
        uint16_t slot = hash_slot(key, register_multiplier);
        const register_slot& place = register_table_value.slots[slot];
        if (place.key != key || place.rest[0] != '\0' || place.is_byte != 0) return false;
        table.roles[slot] = static_cast<uint8_t>(table.roles[slot] | role);
    }
    return true;
}

constexpr role_table address_roles = [] {
    role_table table{};
    table.complete = mark_roles(table, segment_register_names, segment_role) &&
                     mark_roles(table, offset_register_names, offset_role);
    return table;
}();
static_assert(address_roles.complete, "the address registers are whole two-letter registers");

struct memory_area {
    uint16_t segment;
    uint16_t offset;
};

// Looks the operand up among the 24 names of one form, the prefix ("", "a_" or
// "h_", already found exactly in the operand) followed by a segment and an offset
// register name.
bool find_memory_area(const char* text, uint16_t length, uint16_t prefix_length, memory_area* area) {
    if (length != prefix_length + memory_pair_length) return false;
    int16_t s = pair_slot(text + prefix_length);
    if (s < 0 || (address_roles.roles[s] & segment_role) == 0) return false;
    int16_t o = pair_slot(text + prefix_length + 2);
    if (o < 0 || (address_roles.roles[o] & offset_role) == 0) return false;
    *area = {value_at(register_hash_table.slots[s]), value_at(register_hash_table.slots[o])};
    return true;
}

bool has_exact_prefix(const char* text, char letter) { return text[0] == letter && text[1] == prefix_mark; }

// ---- Texts in the ring ---------------------------------------------------------------

void hide_control_bytes(char* text, uint16_t length) {
    if (length == 0) return;
    char* const end = text + length;
    do {
        if (static_cast<uint8_t>(*text) < first_printable) *text = hidden_byte;
    } while (++text != end);
}

// Up to the first NUL, at most 191 bytes.
void read_string_form(char* slot, memory_area area) {
    uint16_t n = read_real_text(reinterpret_cast<uint8_t*>(slot), area.segment, area.offset, text_limit);
    hide_control_bytes(slot, n);
    slot[n] = '\0';
}

// Exactly 63 bytes, NULs shown like the other control bytes.
void read_character_form(char* slot, memory_area area) {
    read_real_bytes(reinterpret_cast<uint8_t*>(slot), area.segment, area.offset, area_bytes);
    hide_control_bytes(slot, area_bytes);
    slot[area_bytes] = '\0';
}

// "%02.2x " for each of 63 bytes, without the blank after the last one.
void read_hex_form(char* slot, memory_area area) {
    constexpr char digits[] = "0123456789abcdef";
    uint8_t bytes[area_bytes];
    read_real_bytes(bytes, area.segment, area.offset, area_bytes);
    char* place = slot;
    for (uint16_t k = 0; k < area_bytes; ++k) {
        place[0] = digits[bytes[k] >> 4];
        place[1] = digits[bytes[k] & 0xF];
        place[2] = ' ';
        place += 3;
    }
    place[-1] = '\0';
}

// The character form of a file control block: an extended one (first byte FFh)
// is read from its standard part, so that its drive and name stand where a
// standard FCB has them.
void read_fcb_form(char* slot, memory_area area) {
    if (read_real_byte(area.segment, area.offset, 0) == extended_fcb_flag) {
        uint16_t offset = static_cast<uint16_t>(area.offset + extended_fcb_header);
        if (offset < area.offset) area.segment = static_cast<uint16_t>(area.segment + 0x1000);
        area.offset = offset;
    }
    read_character_form(slot, area);
}

// Up to the first '$', at most 191 bytes: the text that INT 21h 09h writes. That
// call writes a NUL like any other byte, so a NUL neither ends the text nor
// hides the rest: it shows as '*', like the other control bytes.
void read_dollar_form(char* slot, memory_area area) {
    read_real_bytes(reinterpret_cast<uint8_t*>(slot), area.segment, area.offset, text_limit);
    const char* end = static_cast<const char*>(__builtin_memchr(slot, dollar_end, text_limit));
    uint16_t n = end != nullptr ? static_cast<uint16_t>(end - slot) : text_limit;
    hide_control_bytes(slot, n);
    slot[n] = '\0';
}

// The characters after the opening quote, without a closing quote at the end of the copy.
void copy_literal(char* slot, const char* text) {
    uint16_t n = text_copy_cut(slot, text + 1, text_limit);
    if (n > 0 && slot[n - 1] == '"') slot[n - 1] = '\0';
}

// ---- DOS's InDOS byte ----------------------------------------------------------------
// Read where the log sink found it before the hooks went in; 0:0 means it was never
// looked up, and then no call can have come from inside DOS. Nothing between the
// entry and the evaluation of a rule's operands calls DOS, so the byte is still the
// one of the call, and the entry need not copy it for every call. "indos" reads like
// a register but cannot join the register table, which keys a name by its first two
// letters: "in" is intno's. "in_dos" gives indos_mark or nothing.

constexpr char indos_mark[] = " in-dos";

uint8_t indos_byte() {
    if (indos_flag.offset == 0 && indos_flag.segment == 0) return 0;
    return peek_real_byte(indos_flag.segment, indos_flag.offset);
}

enum class text_form : uint8_t { string, character, hex, dollar, fcb, indos_mark, literal };

// Fills the current slot and hands back the word that designates it.
uint16_t fill_slot(text_form form, memory_area area, const char* text, bool& is_text) {
    char* slot = text_slot_ring[slot_index];
    switch (form) {
    case text_form::string: read_string_form(slot, area); break;
    case text_form::character: read_character_form(slot, area); break;
    case text_form::hex: read_hex_form(slot, area); break;
    case text_form::dollar: read_dollar_form(slot, area); break;
    case text_form::fcb: read_fcb_form(slot, area); break;
    case text_form::indos_mark: text_copy_cut(slot, indos_byte() != 0 ? indos_mark : "", sizeof indos_mark - 1); break;
    case text_form::literal: copy_literal(slot, text); break;
    }
    return claim_text_slot(is_text);
}

// An "a_", "h_", "d_" or "f_" text names its form's pair or nothing at all.
uint16_t prefixed_memory_operand(const char* text, uint16_t length, text_form form, bool& is_text) {
    memory_area area{};
    if (!find_memory_area(text, length, 2, &area)) return 0;
    return fill_slot(form, area, text, is_text);
}

// Every operand that names no register: memory names, literals and the rest.
[[gnu::noinline]] uint16_t other_operand_word(const char* text, bool& is_text) {
    uint16_t length = name_length(text);
    uint16_t word = 0;
    if (rules_name_result_operands && result_operand_word(text, length, word, is_text)) return word;
    if (has_exact_prefix(text, character_form_letter)) {
        return prefixed_memory_operand(text, length, text_form::character, is_text);
    }
    if (has_exact_prefix(text, hex_form_letter)) return prefixed_memory_operand(text, length, text_form::hex, is_text);
    if (has_exact_prefix(text, dollar_form_letter)) {
        return prefixed_memory_operand(text, length, text_form::dollar, is_text);
    }
    if (has_exact_prefix(text, fcb_form_letter)) return prefixed_memory_operand(text, length, text_form::fcb, is_text);
    memory_area area{};
    if (find_memory_area(text, length, 0, &area)) return fill_slot(text_form::string, area, text, is_text);
    if (text[0] == literal_quote) return fill_slot(text_form::literal, area, text, is_text);
    if (is_folded_name(text, indos_name)) return indos_byte();
    if (is_folded_name(text, indos_mark_name)) return fill_slot(text_form::indos_mark, area, text, is_text);
    return 0;
}

}  // namespace

uint16_t text_operand_word(const char* text, bool& is_text) {
    is_text = false;
    slot_index &= text_slot_count - 1;
    // Four characters name no register: only a string-form memory name, or else a literal.
    memory_area area{};
    if (text[0] != '\0' && text[1] != '\0' && text[2] != '\0' && text[3] != '\0' && text[4] == '\0' &&
        find_memory_area(text, memory_pair_length, 0, &area)) {
        return fill_slot(text_form::string, area, text, is_text);
    }
    return other_operand_word(text, is_text);
}

namespace {

// The steps of evaluate_operand.
uint16_t operand_word(const char* text, bool& is_text) {
    uint16_t value = 0;
    if (text != nullptr && !register_value(text, value)) return text_operand_word(text, is_text);
    is_text = false;
    slot_index &= text_slot_count - 1;
    return value;
}

// ---- Rules --------------------------------------------------------------------------

// Where AH, AL, BH, BL, CH, CL, DH and DL lie in the snapshot: both builds are
// little-endian x86, so a register's high byte follows its low byte.
constexpr uint8_t pattern_fields[pattern_bytes] = {
    offsetof(register_snapshot, ax) + 1, offsetof(register_snapshot, ax),
    offsetof(register_snapshot, bx) + 1, offsetof(register_snapshot, bx),
    offsetof(register_snapshot, cx) + 1, offsetof(register_snapshot, cx),
    offsetof(register_snapshot, dx) + 1, offsetof(register_snapshot, dx),
};

// AH alone decides for most rules of a walk, so it is tested first, on its own;
// the other bytes follow only as far as the last one that is not open.
[[gnu::always_inline]] inline bool pattern_fits(const rule& candidate) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&snapshot);
    if (!ah_may_fit(candidate, bytes[pattern_fields[0]])) return false;
    unsigned fixed = (~candidate.open_bytes & 0xFFu) >> 1;
    for (int k = 1; fixed != 0; ++k, fixed >>= 1) {
        if ((fixed & 1) != 0 && candidate.pattern_values[k] != bytes[pattern_fields[k]]) return false;
    }
    return true;
}

}  // namespace

const rule* first_fitting_rule(const rule* table) {
    if (table == nullptr) return nullptr;
    for (const rule* candidate = table; candidate->format != nullptr; ++candidate) {
        if (pattern_fits(*candidate)) return candidate;
    }
    return nullptr;
}

void copy_format(const char* format) {
    if (*format != '\0') ++format;
    uint16_t n = text_copy_cut(format_copy, format, format_limit);
    if (n > 0 && format_copy[n - 1] == '"') format_copy[n - 1] = '\0';
}

bool register_operand(const char* text, uint16_t& value) { return register_value(text, value); }

void read_string_text(char* slot, uint16_t segment, uint16_t offset) { read_string_form(slot, {segment, offset}); }

bool rule_fits(const rule& candidate) { return pattern_fits(candidate); }



uint16_t evaluate_operand(const char* text) {
    bool is_text;
    return operand_word(text, is_text);
}

void first_bytes_that_fit(const rule* table, uint8_t set[first_byte_set_size]) {
    __builtin_memset(set, 0, first_byte_set_size);
    for (const rule* r = table; r != nullptr && r->format != nullptr; ++r) {
        int16_t ah = pattern_value(*r, 0);
        if (ah == -1) {
            __builtin_memset(set, 0xFF, first_byte_set_size);
            return;
        }
        set[ah >> 3] = static_cast<uint8_t>(set[ah >> 3] | 1 << (ah & 7));
    }
}
