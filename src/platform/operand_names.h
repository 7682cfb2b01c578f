// The operand names of a rule: the registers, the memory forms and the names that
// only the results of calls give values. The loader, the matcher and the profile
// checker all take them from here, so that one list says what a name means. Every
// name is compared with A to Z folded to a to z (fold_letter).
#pragma once

#include "platform/text.h"

#include <cstdint>

// ---- Registers ------------------------------------------------------------------

// The registers whose words a rule can name; the matcher knows where each lies.
enum class machine_register : uint8_t { ax, bx, cx, dx, ds, es, cs, ss, di, si, bp, sp, ip, flags, intno };

enum class register_part : uint8_t { whole, high, low };

struct register_name {
    char name[6];
    machine_register word;  // the register whose word, or one half of it, the name gives
    register_part part;
};

constexpr register_name register_names[] = {
    {"ax", machine_register::ax, register_part::whole},
    {"bx", machine_register::bx, register_part::whole},
    {"cx", machine_register::cx, register_part::whole},
    {"dx", machine_register::dx, register_part::whole},
    {"ah", machine_register::ax, register_part::high},
    {"bh", machine_register::bx, register_part::high},
    {"ch", machine_register::cx, register_part::high},
    {"dh", machine_register::dx, register_part::high},
    {"al", machine_register::ax, register_part::low},
    {"bl", machine_register::bx, register_part::low},
    {"cl", machine_register::cx, register_part::low},
    {"dl", machine_register::dx, register_part::low},
    {"ds", machine_register::ds, register_part::whole},
    {"es", machine_register::es, register_part::whole},
    {"cs", machine_register::cs, register_part::whole},
    {"ss", machine_register::ss, register_part::whole},
    {"di", machine_register::di, register_part::whole},
    {"si", machine_register::si, register_part::whole},
    {"bp", machine_register::bp, register_part::whole},
    {"sp", machine_register::sp, register_part::whole},
    {"ip", machine_register::ip, register_part::whole},
    {"flags", machine_register::flags, register_part::whole},
    {"intno", machine_register::intno, register_part::whole},
};

// ---- Memory forms ---------------------------------------------------------------
// A memory name is a segment register's name, then an offset register's (the
// string form, "dsdx"), or the same after the prefix of another form ("a_dsdx").

constexpr char segment_register_names[][3] = {"ds", "es", "cs", "ss"};
constexpr char offset_register_names[][3] = {"ax", "bx", "cx", "dx", "di", "si"};
constexpr uint16_t memory_pair_length = 4;

// The prefixes: the letter, then prefix_mark.
constexpr char prefix_mark = '_';
constexpr char character_form_letter = 'a';  // 63 bytes as characters
constexpr char hex_form_letter = 'h';        // 63 bytes as hexadecimal pairs
constexpr char dollar_form_letter = 'd';     // up to the '$' that ends the text of INT 21h 09h
constexpr char fcb_form_letter = 'f';        // a file control block, an extended one from its standard part

// DOS's InDOS byte: its value, like a register, or a text (" in-dos" or nothing).
constexpr char indos_name[] = "indos";
constexpr char indos_mark_name[] = "in_dos";

// An operand that begins with a quote is a literal text.
constexpr char literal_quote = '"';

// ---- Result operands ------------------------------------------------------------
// The carry and zero flags (0 or 1) and the name of the DOS error code in AX (a
// text): values that only the return of a call gives.

constexpr char carry_flag_name[] = "cf";
constexpr char zero_flag_name[] = "zf";
constexpr char error_name[] = "error";

// The text equals `name` (lower case) with A to Z folded, and ends where it ends.
inline bool is_folded_name(const char* text, const char* name) {
    while (*name != '\0') {
        if (fold_letter(*text++) != *name++) return false;
    }
    return *text == '\0';
}

// True when the operand is one of the result operands' names.
inline bool names_result_operand(const char* text) {
    return is_folded_name(text, carry_flag_name) || is_folded_name(text, zero_flag_name) ||
           is_folded_name(text, error_name);
}

// False for most operands of `length` characters at a glance: true only where
// names_result_operand may be (the loader asks this first, in its own code).
[[gnu::always_inline]] inline bool may_name_result_operand(const char* text, uint16_t length) {
    char first = static_cast<char>(text[0] | 0x20);  // a letter folded; no name begins otherwise
    if (length == 2) return (first == 'c' || first == 'z') && (text[1] | 0x20) == 'f';
    return length == 5 && first == 'e';
}
