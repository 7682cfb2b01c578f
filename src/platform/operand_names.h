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

// ---- Forms of data and answers --------------------------------------------------
// Memory and registers read as data, dates and answers (intercept/operand_forms.cpp
// gives their values, with the results' code). An address ADDR is a memory pair
// ("dsdx") or the current DTA ("dta"), either with "+HEX" (one to four digits)
// after it:
//   e_ADDR_COUNT   COUNT bytes as C escapes (COUNT a word register or a number)
//   b_ADDR w_ADDR  a byte or a word of memory as a number
//   x_ADDR         a doubleword of memory as eight hexadecimal digits
//   t_ADDR         a DOS time word and the date word after it
//   t_RR t_RRRR    a packed date in a word register, and a time in a second one
//   e_R l_R y_R    a byte register as a character, a drive letter, ready or not
//   dta+HEX, dsdx+HEX   the string form there (a pair without "+" is "dsdx")
//   failure        "unsupported" or "error N NAME" for the AX of a failed call
//   n_R            ` "NAME"`: the file behind the handle in a word register, with
//                  a blank before it, or nothing when it is not known
//   program psp    the name of the program whose call it is, and its PSP segment
//   time           the seconds since the run began, "S.mmm"
//   duration       in a result's format, the call's duration, "S.uuuuuu"
// The functions are static: the loader's copy and the results' copy each stay in
// their own part of the program.

constexpr char escaped_form_letter = 'e';
constexpr char byte_form_letter = 'b';
constexpr char word_form_letter = 'w';
constexpr char doubleword_form_letter = 'x';
constexpr char date_form_letter = 't';
constexpr char drive_form_letter = 'l';
constexpr char readiness_form_letter = 'y';
constexpr char dta_name[] = "dta";
constexpr char failure_name[] = "failure";
constexpr char file_form_letter = 'n';
constexpr char program_name_operand[] = "program";
constexpr char psp_name[] = "psp";
constexpr char time_name[] = "time";
constexpr char duration_name[] = "duration";
constexpr char displacement_mark = '+';
constexpr uint16_t displacement_digits = 4;

constexpr char word_register_names[][3] = {"ax", "bx", "cx", "dx", "di", "si", "bp", "sp"};
constexpr char byte_register_names[][3] = {"al", "bl", "cl", "dl", "ah", "bh", "ch", "dh"};

enum class data_form : uint8_t {
    none, escaped, byte, word, doubleword, memory_date, register_date, string_at, failure, character, drive_letter, readiness,
    file_name, program, psp, time, duration
};

// The answers named by a word alone, and what each is.
struct named_answer {
    const char* name;
    data_form kind;
};
constexpr named_answer named_answers[] = {{failure_name, data_form::failure},
                                          {program_name_operand, data_form::program},
                                          {psp_name, data_form::psp},
                                          {time_name, data_form::time},
                                          {duration_name, data_form::duration}};

struct data_address {
    bool dta;
    int8_t segment;  // indexes into segment_register_names and offset_register_names
    int8_t offset;
    uint16_t displacement;
};

struct data_form_name {
    data_form kind;
    data_address address;
    int8_t count_register;  // into word_register_names; -1: the count is `count`
    uint16_t count;
    int8_t first_register;   // the date's (word) or the byte register (byte forms)
    int8_t second_register;  // the time's; -1: none
};

// The index of the two folded letters at `text` among `names`, or -1.
template <int count> static inline int8_t folded_pair_index(const char* text, const char (&names)[count][3]) {
    if (text[0] == '\0' || text[1] == '\0') return -1;
    char first = fold_letter(text[0]);
    char second = fold_letter(text[1]);
    for (int k = 0; k < count; ++k) {
        if (names[k][0] == first && names[k][1] == second) return static_cast<int8_t>(k);
    }
    return -1;
}

static inline int16_t folded_hex_value(char c) {
    char folded = fold_letter(c);
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (folded >= 'a' && folded <= 'f') return static_cast<int16_t>(folded - 'a' + 10);
    return -1;
}

static inline bool is_dta_name(const char* text) {
    return fold_letter(text[0]) == dta_name[0] && fold_letter(text[1]) == dta_name[1] &&
           fold_letter(text[2]) == dta_name[2];
}

// ADDR at `at`: where reading goes on after it, or nullptr.
static inline const char* read_data_address(const char* at, data_address& address) {
    address = {false, -1, -1, 0};
    if (is_dta_name(at)) {
        address.dta = true;
        at += 3;
    } else {
        address.segment = folded_pair_index(at, segment_register_names);
        address.offset = address.segment < 0 ? int8_t{-1} : folded_pair_index(at + 2, offset_register_names);
        if (address.offset < 0) return nullptr;
        at += memory_pair_length;
    }
    if (*at != displacement_mark) return at;
    ++at;
    uint16_t digits = 0;
    for (int16_t d; digits < displacement_digits && (d = folded_hex_value(*at)) >= 0; ++digits, ++at) {
        address.displacement = static_cast<uint16_t>(address.displacement << 4 | d);
    }
    return digits == 0 ? nullptr : at;
}

// A count that ends the operand: a word register's name, or decimal digits up to
// 65535.
static inline bool read_data_count(const char* at, data_form_name& named) {
    named.count_register = folded_pair_index(at, word_register_names);
    if (named.count_register >= 0) return at[2] == '\0';
    uint32_t value = 0;
    const char* start = at;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + static_cast<uint32_t>(*at - '0');
        if (value > UINT16_MAX) return false;
    }
    named.count = static_cast<uint16_t>(value);
    return at != start && *at == '\0';
}

// After "t_": one or two word registers, the date's and the time's.
static inline bool read_register_date(const char* at, data_form_name& named) {
    named.first_register = folded_pair_index(at, word_register_names);
    if (named.first_register < 0) return false;
    if (at[2] == '\0') return true;
    named.second_register = folded_pair_index(at + 2, word_register_names);
    return named.second_register >= 0 && at[4] == '\0';
}

static inline data_form_name parse_data_form(const char* text) {
    data_form_name named{data_form::none, {false, -1, -1, 0}, -1, 0, -1, -1};
    char first = text[0];
    if (first != '\0' && text[1] == prefix_mark) {
        const char* at = read_data_address(text + 2, named.address);
        bool ends = at != nullptr && *at == '\0';
        if (first == escaped_form_letter && at != nullptr && *at == prefix_mark && read_data_count(at + 1, named)) {
            named.kind = data_form::escaped;
        } else if (ends && (first == byte_form_letter || first == word_form_letter || first == date_form_letter ||
                            first == doubleword_form_letter)) {
            named.kind = first == byte_form_letter         ? data_form::byte
                         : first == word_form_letter       ? data_form::word
                         : first == doubleword_form_letter ? data_form::doubleword
                                                           : data_form::memory_date;
        } else if (first == date_form_letter) {
            if (read_register_date(text + 2, named)) named.kind = data_form::register_date;
        } else if (first == file_form_letter) {
            named.first_register = folded_pair_index(text + 2, word_register_names);
            if (named.first_register >= 0 && text[4] == '\0') named.kind = data_form::file_name;
        } else if (first == escaped_form_letter || first == drive_form_letter || first == readiness_form_letter) {
            named.first_register = folded_pair_index(text + 2, byte_register_names);
            if (named.first_register >= 0 && text[4] == '\0') {
                named.kind = first == escaped_form_letter ? data_form::character
                             : first == drive_form_letter ? data_form::drive_letter
                                                          : data_form::readiness;
            }
        }
        return named;
    }
    // The string form at the DTA, or at a pair with a displacement.
    const char* at = read_data_address(text, named.address);
    if (at != nullptr && *at == '\0' && (named.address.dta || text[memory_pair_length] == displacement_mark)) {
        named.kind = data_form::string_at;
    } else {
        for (const named_answer& answer : named_answers) {
            if (is_folded_name(text, answer.name)) {
                named.kind = answer.kind;
                break;
            }
        }
    }
    return named;
}

// The forms whose text the code of the file names and of the marks gives.
static inline bool is_process_or_time_form(data_form kind) {
    return kind == data_form::program || kind == data_form::psp || kind == data_form::time ||
           kind == data_form::duration;
}

// True when the operand names the file behind a handle: the loader then has the
// monitor keep the names of the files opened.
static inline bool names_file_form(const char* text) {
    return fold_letter(text[0]) == file_form_letter && parse_data_form(text).kind == data_form::file_name;
}

// True when the operand is one of the result operands' names, or a form of data
// and answers, whose values the results' code gives too.
static inline bool names_result_operand(const char* text) {
    return is_folded_name(text, carry_flag_name) || is_folded_name(text, zero_flag_name) ||
           is_folded_name(text, error_name) || parse_data_form(text).kind != data_form::none;
}

// False for most operands of `length` characters at a glance: true only where
// names_result_operand may be (the loader asks this first, in its own code).
[[gnu::always_inline]] inline bool may_name_result_operand(const char* text, uint16_t length) {
    char first = static_cast<char>(text[0] | 0x20);  // a letter folded; no name begins otherwise
    if (length == 2) return (first == 'c' || first == 'z') && (text[1] | 0x20) == 'f';
    if (length == 5 && first == 'e') return true;
    if (length < 3) return false;
    if (text[1] == prefix_mark || first == dta_name[0]) return true;
    for (const named_answer& answer : named_answers) {
        if (first == answer.name[0]) return true;
    }
    return length > memory_pair_length && text[memory_pair_length] == displacement_mark;
}
