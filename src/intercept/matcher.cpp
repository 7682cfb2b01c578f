// Rule matching and operand evaluation for one intercepted call. Runs at interrupt
// time on the private stack: static storage only, no allocation, no DOS call.
#include "intercept/matcher.h"

#include "config/profile_reader.h"
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/platform.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>

register_snapshot snapshot;
char format_copy[format_copy_size];

namespace {

constexpr uint16_t format_limit = format_copy_size - 1;  // 127
constexpr uint16_t text_limit = text_slot_size - 1;      // 191
constexpr uint16_t area_bytes = 63;                      // character and hex forms
constexpr uint8_t first_printable = 32;
constexpr char hidden_byte = '*';

static_assert((text_slot_count & (text_slot_count - 1)) == 0, "slot_index is reduced by a mask");

// ---- Registers ------------------------------------------------------------------

enum class register_part : uint8_t { whole, high, low };

struct register_name {
    const char* name;
    uint8_t field;  // offset of the word in register_snapshot
    register_part part;
};

// Tried in this order; the first name that equals the operand wins.
constexpr register_name register_names[] = {
    {"ax", offsetof(register_snapshot, ax), register_part::whole},
    {"bx", offsetof(register_snapshot, bx), register_part::whole},
    {"cx", offsetof(register_snapshot, cx), register_part::whole},
    {"dx", offsetof(register_snapshot, dx), register_part::whole},
    {"ah", offsetof(register_snapshot, ax), register_part::high},
    {"bh", offsetof(register_snapshot, bx), register_part::high},
    {"ch", offsetof(register_snapshot, cx), register_part::high},
    {"dh", offsetof(register_snapshot, dx), register_part::high},
    {"al", offsetof(register_snapshot, ax), register_part::low},
    {"bl", offsetof(register_snapshot, bx), register_part::low},
    {"cl", offsetof(register_snapshot, cx), register_part::low},
    {"dl", offsetof(register_snapshot, dx), register_part::low},
    {"ds", offsetof(register_snapshot, ds), register_part::whole},
    {"es", offsetof(register_snapshot, es), register_part::whole},
    {"cs", offsetof(register_snapshot, cs), register_part::whole},
    {"ss", offsetof(register_snapshot, ss), register_part::whole},
    {"di", offsetof(register_snapshot, di), register_part::whole},
    {"si", offsetof(register_snapshot, si), register_part::whole},
    {"bp", offsetof(register_snapshot, bp), register_part::whole},
    {"sp", offsetof(register_snapshot, sp), register_part::whole},
    {"ip", offsetof(register_snapshot, ip), register_part::whole},
    {"flags", offsetof(register_snapshot, flags), register_part::whole},
    {"intno", offsetof(register_snapshot, intno), register_part::whole},
};

// Both builds are little-endian x86: the low byte of a word comes first.
uint16_t snapshot_word(uint8_t field) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&snapshot);
    return static_cast<uint16_t>(bytes[field] | bytes[field + 1] << 8);
}

uint16_t register_value(const register_name& entry) {
    uint16_t word = snapshot_word(entry.field);
    switch (entry.part) {
    case register_part::high: return static_cast<uint16_t>(word >> 8);
    case register_part::low: return static_cast<uint16_t>(word & 0xFF);
    case register_part::whole: break;
    }
    return word;
}

const register_name* find_register(const char* text) {
    for (const register_name& entry : register_names) {
        if (compare_nocase(text, entry.name) == 0) return &entry;
    }
    return nullptr;
}

// ---- Memory names -----------------------------------------------------------------

struct address_register {
    char name[3];
    uint8_t field;
};

constexpr address_register segment_registers[] = {
    {"ds", offsetof(register_snapshot, ds)},
    {"es", offsetof(register_snapshot, es)},
    {"cs", offsetof(register_snapshot, cs)},
    {"ss", offsetof(register_snapshot, ss)},
};

constexpr address_register offset_registers[] = {
    {"ax", offsetof(register_snapshot, ax)},
    {"bx", offsetof(register_snapshot, bx)},
    {"cx", offsetof(register_snapshot, cx)},
    {"dx", offsetof(register_snapshot, dx)},
    {"di", offsetof(register_snapshot, di)},
    {"si", offsetof(register_snapshot, si)},
};

struct memory_area {
    uint16_t segment;
    uint16_t offset;
};

// The prefix ("", "a_" or "h_") followed by a segment and an offset register name.
void compose_memory_name(char* name, const char* prefix, const address_register& segment,
                         const address_register& offset) {
    while (*prefix != '\0') *name++ = *prefix++;
    *name++ = segment.name[0];
    *name++ = segment.name[1];
    *name++ = offset.name[0];
    *name++ = offset.name[1];
    *name = '\0';
}

// Compares the operand with the 24 names of one form in table order.
bool find_memory_area(const char* text, const char* prefix, memory_area* area) {
    char name[8];
    for (const address_register& segment : segment_registers) {
        for (const address_register& offset : offset_registers) {
            compose_memory_name(name, prefix, segment, offset);
            if (compare_nocase(text, name) == 0) {
                *area = {snapshot_word(segment.field), snapshot_word(offset.field)};
                return true;
            }
        }
    }
    return false;
}

bool has_exact_prefix(const char* text, char letter) { return text[0] == letter && text[1] == '_'; }

// ---- Texts in the ring ---------------------------------------------------------------

char visible_byte(uint8_t byte) { return byte < first_printable ? hidden_byte : static_cast<char>(byte); }

// Up to the first NUL, at most 191 bytes.
void read_string_form(char* slot, memory_area area) {
    uint16_t k = 0;
    for (; k < text_limit; ++k) {
        uint8_t byte = read_real_byte(area.segment, area.offset, k);
        if (byte == 0) break;
        slot[k] = visible_byte(byte);
    }
    slot[k] = '\0';
}

// Exactly 63 bytes, NULs shown like the other control bytes.
void read_character_form(char* slot, memory_area area) {
    for (uint16_t k = 0; k < area_bytes; ++k) slot[k] = visible_byte(read_real_byte(area.segment, area.offset, k));
    slot[area_bytes] = '\0';
}

// "%02.2x " for each of 63 bytes, without the blank after the last one.
void read_hex_form(char* slot, memory_area area) {
    constexpr char digits[] = "0123456789abcdef";
    char* place = slot;
    for (uint16_t k = 0; k < area_bytes; ++k) {
        uint8_t byte = read_real_byte(area.segment, area.offset, k);
        if (k != 0) *place++ = ' ';
        *place++ = digits[byte >> 4];
        *place++ = digits[byte & 0xF];
    }
    *place = '\0';
}

// The characters after the opening quote, without a closing quote at the end of the copy.
void copy_literal(char* slot, const char* text) {
    uint16_t n = text_copy_cut(slot, text + 1, text_limit);
    if (n > 0 && slot[n - 1] == '"') slot[n - 1] = '\0';
}

enum class text_form : uint8_t { string, character, hex, literal };

// Fills the current slot and hands back the word that designates it.
uint16_t fill_slot(text_form form, memory_area area, const char* text) {
    char* slot = text_slot_ring[slot_index];
    switch (form) {
    case text_form::string: read_string_form(slot, area); break;
    case text_form::character: read_character_form(slot, area); break;
    case text_form::hex: read_hex_form(slot, area); break;
    case text_form::literal: copy_literal(slot, text); break;
    }
    uint16_t word = static_cast<uint16_t>(first_slot_word + slot_index);
    ++slot_index;
    return word;
}

// An "a_" or "h_" text names its form's pair or nothing at all.
uint16_t prefixed_memory_operand(const char* text, const char* prefix, text_form form) {
    memory_area area{};
    if (!find_memory_area(text, prefix, &area)) return 0;
    return fill_slot(form, area, text);
}

// ---- Rules --------------------------------------------------------------------------

// The general registers whose high and low bytes the pattern lists, AH first.
constexpr uint16_t register_snapshot::*const pattern_registers[] = {
    &register_snapshot::ax, &register_snapshot::bx, &register_snapshot::cx, &register_snapshot::dx};

uint8_t pattern_byte(int k) {
    uint16_t word = snapshot.*pattern_registers[k / 2];
    return static_cast<uint8_t>(k % 2 == 0 ? word >> 8 : word & 0xFF);
}

const rule* first_fitting_rule(const rule* table) {
    if (table == nullptr) return nullptr;
    for (const rule* candidate = table; candidate->params[0] != nullptr; ++candidate) {
        if (rule_fits(*candidate)) return candidate;
    }
    return nullptr;
}

// Drops the opening quote, keeps at most 127 characters, and drops a closing quote
// only when it is the last character kept.
void copy_format(const char* format) {
    if (*format != '\0') ++format;
    uint16_t n = text_copy_cut(format_copy, format, format_limit);
    if (n > 0 && format_copy[n - 1] == '"') format_copy[n - 1] = '\0';
}

}  // namespace

bool rule_fits(const rule& candidate) {
    for (int k = 0; k < pattern_bytes; ++k) {
        int16_t wanted = candidate.pattern[k];
        if (wanted != -1 && wanted != pattern_byte(k)) return false;
    }
    return true;
}

uint16_t evaluate_operand(const char* text) {
    slot_index &= text_slot_count - 1;
    if (text == nullptr) return 0;
    if (const register_name* entry = find_register(text)) return register_value(*entry);
    if (has_exact_prefix(text, 'a')) return prefixed_memory_operand(text, "a_", text_form::character);
    if (has_exact_prefix(text, 'h')) return prefixed_memory_operand(text, "h_", text_form::hex);
    memory_area area{};
    if (find_memory_area(text, "", &area)) return fill_slot(text_form::string, area, text);
    if (text[0] == '"') return fill_slot(text_form::literal, area, text);
    return 0;
}

void match_rules(const rule* table) {
    const rule* match = first_fitting_rule(table);
    if (match == nullptr) {
        log_message("", nullptr);
        return;
    }
    uint16_t words[operand_words];
    for (int n = operand_words; n >= 1; --n) words[n - 1] = evaluate_operand(match->params[n]);
    copy_format(match->params[0]);
    log_message(format_copy, words);
}
