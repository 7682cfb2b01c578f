// Rule tables: the logging rules of one monitored interrupt.
#pragma once

#include <cstdint>

constexpr int pattern_bytes = 8;   // AH, AL, BH, BL, CH, CL, DH, DL
constexpr int rule_params = 8;     // the format, then operands 1 to 7

// Where a rule's parameter buffer lies, used as a `const char*`. In the DOS build
// every data pointer is an offset in the one data segment (whose offset 0 holds no
// object, so that 0 is the null pointer): two bytes hold it. The host keeps the
// pointer.
#ifdef MIRVEX_DOS_BUILD
class rule_text {
public:
    rule_text() = default;
    rule_text(const char* text) : offset_(static_cast<uint16_t>(reinterpret_cast<uint32_t>(text))) {}
    operator const char*() const { return reinterpret_cast<const char*>(static_cast<uint32_t>(offset_)); }
    rule_text& operator+=(uint16_t bytes) {
        offset_ = static_cast<uint16_t>(offset_ + bytes);
        return *this;
    }

private:
    uint16_t offset_ = 0;
};
#else
using rule_text = const char*;
#endif

// Every rule stays in memory while the child runs, so the record is kept small:
// byte values with one "open" bit each, and the operands as byte offsets into the
// rule's parameter buffer, which holds a value of at most 255 characters and its
// NUL. The format is never empty, so no operand starts at offset 0.
struct rule {
    uint8_t pattern_values[pattern_bytes];     // the value of each byte that is not open
    uint8_t open_bytes;                        // bit k set: byte k fits any value
    uint8_t operand_offsets[rule_params - 1];  // operand n at format + operand_offsets[n - 1]; 0: absent
    rule_text format;                          // the parameter buffer; nullptr ends the table
};

// Byte k of the pattern: 0..255, or -1 for any value.
inline int16_t pattern_value(const rule& r, int k) {
    return (r.open_bytes >> k & 1) != 0 ? int16_t{-1} : int16_t{r.pattern_values[k]};
}

// AH, the byte that decides for most rules of a walk, open or equal to `ah`.
[[gnu::always_inline]] inline bool ah_is_open(const rule& r) { return (r.open_bytes & 1) != 0; }
[[gnu::always_inline]] inline bool ah_may_fit(const rule& r, uint8_t ah) {
    return ah_is_open(r) || r.pattern_values[0] == ah;
}

inline void set_pattern_value(rule& r, int k, int16_t value) {
    uint8_t bit = static_cast<uint8_t>(1u << k);
    r.pattern_values[k] = static_cast<uint8_t>(value < 0 ? 0 : value);
    r.open_bytes = static_cast<uint8_t>(value < 0 ? r.open_bytes | bit : r.open_bytes & ~bit);
}

// Parameter n: 0 is the format, 1..7 the operands; nullptr where the value gave none.
inline const char* rule_param(const rule& r, int n) {
    if (n == 0) return r.format;
    uint8_t offset = r.operand_offsets[n - 1];
    return offset == 0 ? nullptr : r.format + offset;
}

// Operand n (1..7) starts at `text`, within 255 bytes after the start of the format.
inline void set_operand(rule& r, int n, const char* text) {
    r.operand_offsets[n - 1] = static_cast<uint8_t>(text - r.format);
}

// Every byte open and no parameter: the table's terminator.
[[gnu::always_inline]] inline void clear_rule(rule& r) { r = rule{{}, 0xFF, {}, nullptr}; }

// The rules between two rules whose AH is open put in the order of their AH, those
// of one AH kept in the profile's order: no call fits two rules of different AH,
// so every call finds the rule it found before, and a walk from its group's start
// (below) passes only rules of that group. Start-up only: a table read for its
// lines (the profile checker) keeps the profile's order.
void order_rules_by_ah(rule* table);

// Where a walk for a call may start: for each group of 16 AH values (AH >> 4), the
// index of the table's first rule whose AH is open or in the group, the table's end
// when there is none, at most 255. No rule before it can fit a call with such an AH,
// so a walk from there finds the same first rule as from the top, without passing
// the rules of every function below it (a write, 40h, is the 74th rule of the
// shipped [dos]). With `successes_only` the rules with a failure mark (below) count
// for nothing: where the walk for a result that is no failure may start.
constexpr uint16_t rule_start_groups = 16;
void find_rule_starts(const rule* table, uint8_t starts[rule_start_groups], bool successes_only = false);

// In a result table, a rule whose key began with '!' has this byte in place of
// its format's opening quote: it fits only when the carry is set after the call.
constexpr char failure_mark = '!';

bool fits_only_after_failure(const rule& r);

// A format that expands to nothing: "" (or a single quote), with either first byte.
bool format_is_empty(const char* format);

// Set by the loader when a rule names "cf", "zf" or "error", or a form of data
// and answers, whose values the code of the results gives: only then does the
// matcher ask for them. Defined with
// the matcher, which reads it at every call (in the DOS build, resident data).
extern bool rules_name_result_operands;
// Set with it when that name is a form of data and answers, whose code the
// results' part keeps apart, at its end: only then is it kept.
extern bool rules_name_data_forms;

// Set with it when that name is the program, its PSP, the time or a duration, whose
// code lies with the file names' and the marks', after the forms' own: only then is
// that kept. (Start-up data: only the loader and the results' preparations read it.)
extern bool rules_name_process_or_time;

// Set by the loader when a rule names the file behind a handle ("n_bx"): only then
// does the monitor keep the names of the files opened. Defined with that table.
extern bool rules_name_files;

// The bytes of a section's key list (each key and its NUL, and one NUL more): the
// keys that do not fit are never loaded.
constexpr int16_t rule_key_list_size = 1024;

// Returns the number of rules of `section` and stores the table (ended by a rule
// whose format is nullptr), or 0 with `table` untouched. Every error writes its
// message and ends the program with status 1.
int16_t load_rule_table(const char* file_name, const char* section, rule** table);

// The result section of a rule section: "[NAME.result]" beside "[NAME]", loaded as a
// rule section whose keys may begin with '!'. A missing or empty one gives 0.
constexpr char result_suffix[] = ".result";
constexpr uint16_t result_section_size = 192;  // a section name and its NUL
int16_t load_result_table(const char* file_name, const char* section, rule** table);

// Either table, always the long way: the section listed, then each key looked up
// in turn, which is how a section in parts (and every fault) is loaded. The usual
// section is loaded as its lines are listed, to the same table and heap; the tests
// hold the two ways equal through this.
int16_t load_table_by_lookups(const char* file_name, const char* section, rule** table, bool result_section);

// 0-9, 10-15 for a-f and A-F, -1 for every other character.
int16_t hex_digit_value(char c);
