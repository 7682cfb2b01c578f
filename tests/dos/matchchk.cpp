// A test program: MATCHCHK runs match_rules, the rule walk and operand loop that
// MIRVEX.EXE runs at every examined call, on made-up rules and registers, and
// checks what it logs against the compiled matcher's own answers (rule_fits and
// evaluate_operand). Its log is MATCH.TXT.
//  - Operands: every spelling of one and two characters from a set of letters,
//    digits and signs in both cases, every register name with each letter in
//    either case, those names with a character more or less, and memory names:
//    each spelling is the one operand of a rule "%04X", and the line it logs must
//    be the word that evaluate_operand gives.
//  - Walks: tables of random rules over random registers; the line logged must name
//    the first rule that rule_fits accepts, or be missing when none does.
// It prints "operands N, walks W, differ D" and exits with 1 when any differ.
#include "config/rule_table.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

const char log_name[] = "MATCH.TXT";
constexpr uint16_t most_cases = 2000;

char spellings[most_cases][8];
uint16_t expected[most_cases];
uint16_t spelling_count;

rule table[10];
char parameters[10][48];

random_numbers random{777};

void add_spelling(const char* text) {
    if (spelling_count < most_cases) text_copy_cut(spellings[spelling_count++], text, 7);
}

void make_spellings() {
    const char characters[] = "abcdefghilnopstxABCDEFGHILNOPSTX_@`[{0 ";
    char text[8] = {};
    add_spelling("");
    for (const char* a = characters; *a != '\0'; ++a) {
        text[0] = *a;
        text[1] = '\0';
        add_spelling(text);
        for (const char* b = characters; *b != '\0'; ++b) {
            text[1] = *b;
            text[2] = '\0';
            add_spelling(text);
        }
    }
    const char* const names[] = {"flags", "intno", "dsdx", "essi", "a_dsdx", "h_esdi"};
    for (const char* name : names) {
        uint16_t length = text_length(name);
        for (uint16_t mask = 0; mask < (1u << length); mask += 3) {
            for (uint16_t k = 0; k < length; ++k) {
                char c = name[k];
                text[k] = (mask >> k & 1) != 0 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            }
            text[length] = '\0';
            add_spelling(text);
        }
    }
    const char* const odd[] = {"flag", "flagss", "intn", "intnoo", "intno ", "ax ", "axx", "fla\x67s", "Flags\x01"};
    for (const char* text_of_one : odd) add_spelling(text_of_one);
}

void set_registers() {
    uint16_t* words = reinterpret_cast<uint16_t*>(&snapshot);
    for (uint16_t k = 0; k < sizeof snapshot / 2; ++k) words[k] = static_cast<uint16_t>(0x1111 * (k + 1) + k);
}

// Rule k of the table: `format`, then the one operand (or none).
void set_rule(int k, const char* format, const char* operand) {
    clear_rule(table[k]);
    char* p = parameters[k];
    uint16_t n = text_copy_cut(p, format, 40);
    table[k].format = p;
    if (operand != nullptr) {
        text_copy_cut(p + n + 1, operand, 7);
        set_operand(table[k], 1, p + n + 1);
    }
}

void end_table(int k) { clear_rule(table[k]); }

bool read_log(char* into, uint16_t room, uint16_t* length) {
    uint16_t handle;
    if (!handle_call(0x3D00, 0, 0, near_offset(log_name), &handle)) return false;
    bool read = handle_call(0x3F00, handle, room, near_offset(into), length);
    uint16_t ignored;
    handle_call(0x3E00, handle, 0, 0, &ignored);
    return read;
}

void empty_log() {
    text_stream* log = stream_open(log_name, open_mode::write);
    if (log != nullptr) stream_close(log);
}

char log_bytes[9000];

uint16_t hex_digit(char c) { return static_cast<uint16_t>(c <= '9' ? c - '0' : c - 'A' + 10); }

}  // namespace

int program_main(int, char**) {
    log_file_name = log_name;
    log_stream_set_reopening(true);  // the log is emptied and read back between runs
    set_registers();
    make_spellings();
    uint32_t differ = 0;

    // Operands, a run of logged words at a time.
    for (uint16_t first = 0; first < spelling_count; first += 1000) {
        empty_log();
        uint16_t last = first + 1000 < spelling_count ? static_cast<uint16_t>(first + 1000) : spelling_count;
        for (uint16_t k = first; k < last; ++k) {
            slot_index = 0;
            expected[k] = evaluate_operand(spellings[k]);
            slot_index = 0;
            set_rule(0, "\"%04X\n\"", spellings[k]);
            end_table(1);
            match_rules(table);
        }
        uint16_t length = 0;
        if (!read_log(log_bytes, sizeof log_bytes, &length)) return 3;
        for (uint16_t k = first; k < last; ++k) {
            uint16_t at = static_cast<uint16_t>((k - first) * 6);  // "XXXX" CR LF
            uint16_t word = 0;
            for (int d = 0; d < 4 && at + d < length; ++d) word = static_cast<uint16_t>(word << 4 | hex_digit(log_bytes[at + d]));
            if (at + 6 > length || word != expected[k]) ++differ;
        }
    }

    // Walks: up to nine rules of random patterns; the line logged names the first fit.
    const uint16_t walks = 400;
    empty_log();
    char expected_log[walks * 4 + 1];
    uint16_t expected_length = 0;
    static char formats[10][12];
    for (uint16_t w = 0; w < walks; ++w) {
        uint16_t* words = reinterpret_cast<uint16_t*>(&snapshot);
        for (uint16_t k = 6; k < 10; ++k) words[k] = static_cast<uint16_t>(random.below(4) * 0x0101 + random.below(2));
        int count = random.below(10);
        int first_fit = -1;
        for (int k = 0; k < count; ++k) {
            formats[k][0] = '"';
            formats[k][1] = static_cast<char>('0' + k);
            formats[k][2] = '\n';
            formats[k][3] = '"';
            formats[k][4] = '\0';
            set_rule(k, formats[k], nullptr);
            for (int b = 0; b < pattern_bytes; ++b) {
                int16_t value = random.below(3) == 0 ? int16_t{-1} : static_cast<int16_t>(random.below(2));
                set_pattern_value(table[k], b, value);
            }
            if (first_fit < 0 && rule_fits(table[k])) first_fit = k;
        }
        end_table(count);
        match_rules(table);
        if (first_fit >= 0) {
            expected_log[expected_length++] = static_cast<char>('0' + first_fit);
            expected_log[expected_length++] = '\r';
            expected_log[expected_length++] = '\n';
        }
    }
    uint16_t length = 0;
    if (!read_log(log_bytes, sizeof log_bytes, &length)) return 3;
    bool walks_same = length == expected_length;
    for (uint16_t i = 0; walks_same && i < length; ++i) walks_same = log_bytes[i] == expected_log[i];
    if (!walks_same) ++differ;

    write_figure(standard_output(), "operands ", spelling_count);
    write_figure(standard_output(), ", walks ", walks);
    write_figure(standard_output(), ", differ ", differ);
    write_text(standard_output(), "\n");
    return differ == 0 ? 0 : 1;
}
