// Rule tables: each key of a rule section is a pattern over AH..DL, its value the
// format and up to seven operands, scanned once into one exact-size buffer per rule.
#include "config/rule_table.h"

#include "config/profile_reader.h"
#include "intercept/call_results.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

namespace {

constexpr int16_t key_list_size = 1024;
constexpr int16_t value_size = 256;
// A parameter buffer holds at most value_size bytes, so every operand's offset in it
// fits the byte that the rule keeps for it.
static_assert(value_size - 1 <= UINT8_MAX, "operand offsets fit a byte");

constexpr char bad_entry_message[] = "%s: Bad entry %s in section [%s] in %s\n";
constexpr char out_of_memory_message[] = "%s: Out of memory\n";
constexpr char bad_format_at_comma_message[] = "%s: Bad first parameter for entry %s in section [%s] in %s\n";
constexpr char bad_format_at_end_message[] = "%s: Bad first parameter for entry %s in section [%s] in file %s\n";
constexpr char bad_parameter_message[] = "%s: Bad parameter for entry %s in section [%s] in %s\n";

// The rule being scanned.
struct rule_scan {
    rule* target;
    char* parameter;  // start of the current parameter in the rule's buffer
    uint16_t stored;  // bytes stored for it so far
    int16_t index;    // 0 is the format
    bool quoted;
    const char* fault;  // the message of the first fault found, nullptr while none
};

struct hex_table {
    int8_t value[256];
};

constexpr hex_table hex_digit_table() {
    hex_table t = {};
    for (int c = 0; c < 256; ++c) t.value[c] = -1;
    for (int d = 0; d < 10; ++d) t.value['0' + d] = static_cast<int8_t>(d);
    for (int d = 0; d < 6; ++d) t.value['a' + d] = t.value['A' + d] = static_cast<int8_t>(10 + d);
    return t;
}

// Looked up for every digit of every key.
constexpr hex_table hex_digits = hex_digit_table();

// Pairs of hexadecimal digits or "??" from the start of the key; the bytes after
// its end stay open, and only the first eight pairs count.
bool read_pattern(const char* key, rule* r) {
    for (int k = 0; k < pattern_bytes; ++k) {
        char high = key[2 * k];
        if (high == '\0') return true;
        char low = key[2 * k + 1];
        if (high == '?' && low == '?') continue;
        int16_t high_value = hex_digits.value[static_cast<uint8_t>(high)];
        int16_t low_value = hex_digits.value[static_cast<uint8_t>(low)];
        if (high_value < 0 || low_value < 0) return false;
        set_pattern_value(*r, k, static_cast<int16_t>(high_value * 16 + low_value));
    }
    return true;
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The escape whose first character (after the backslash) is at `at`. *byte gets
// the byte stored, or -1 for none; the result is where reading goes on.
const char* read_escape(const char* at, int* byte) {
    *byte = -1;
    switch (*at) {
        case '"': *byte = 0x22; return at + 1;
        case '\\': *byte = 0x5C; return at + 1;
        case 'a': *byte = 0x07; return at + 1;
        case 'b': *byte = 0x08; return at + 1;
        case 'f': *byte = 0x0C; return at + 1;
        case 'n': *byte = 0x0A; return at + 1;
        case 'r': *byte = 0x0D; return at + 1;
        case 't': *byte = 0x09; return at + 1;
        case 'v': *byte = 0x0B; return at + 1;
        default: break;
    }
    if (is_octal_digit(*at)) {
        int value = *at++ - '0';
        for (int more = 0; more < 2 && is_octal_digit(*at); ++more) value = (value * 8 + (*at++ - '0')) & 0xFF;
        *byte = value;
        return at;
    }
    if (*at == 'x') {
        int16_t first = hex_digit_value(at[1]);
        if (first < 0) return at + 1;  // the x alone is dropped
        at += 2;
        int16_t second = hex_digit_value(*at);
        *byte = second < 0 ? first : first * 16 + second;
        return second < 0 ? at : at + 1;
    }
    return at;  // only the backslash is dropped
}

void store(rule_scan* scan, char c) { scan->parameter[scan->stored++] = c; }

// Closes the current parameter: its NUL, the format test (with the message of
// whatever ended it), the trailing blanks, the begin-and-end quote test. A fault
// ends the scan: every message of one names the rule's key, section and file.
bool end_parameter(rule_scan* scan, const char* bad_format_message) {
    scan->parameter[scan->stored] = '\0';
    if (scan->target->format[0] != '"') {
        scan->fault = bad_format_message;
        return false;
    }
    while (scan->stored > 0 && is_blank_or_tab(scan->parameter[scan->stored - 1])) {
        scan->parameter[--scan->stored] = '\0';
    }
    if (scan->stored > 0 && scan->parameter[0] == '"' && scan->parameter[scan->stored - 1] != '"') {
        scan->fault = bad_parameter_message;
        return false;
    }
    // Only a text of two or five characters names one (a NUL stored inside quotes
    // comes after a quote, which no such name holds).
    bool may_name_one = scan->stored == 2 || scan->stored == 5;
    if (scan->index > 0 && may_name_one && names_result_operand(scan->parameter)) rules_name_result_operands = true;
    return true;
}

// The bytes that the scan of a value looks at one by one; every other byte is
// stored as it is.
struct byte_set {
    bool has[256];
};

constexpr byte_set scan_stops() {
    byte_set set = {};
    set.has[0] = true;
    set.has[static_cast<int>(',')] = true;
    set.has[static_cast<int>('\\')] = true;
    set.has[static_cast<int>('"')] = true;
    return set;
}

constexpr byte_set stops = scan_stops();

// Scans the value into the buffer at the format, up to its first fault; every
// parameter starts right after the previous one's NUL, so the buffer never needs
// more than the value's length + 1.
// A parameter's leading blanks are not stored: before its first byte is stored it
// is never within quotes, so only blanks at its start are left out.
void scan_parameters(rule_scan* scan, const char* value) {
    const char* at = value;
    for (;;) {
        if (scan->stored == 0) {
            while (is_blank_or_tab(*at)) ++at;
        }
        char* out = scan->parameter + scan->stored;
        char c = *at;
        while (!stops.has[static_cast<uint8_t>(c)]) {
            *out++ = c;
            c = *++at;
        }
        scan->stored = static_cast<uint16_t>(out - scan->parameter);
        if (c == '\0') {
            end_parameter(scan, bad_format_at_end_message);
            return;
        }
        if (c == ',' && !scan->quoted) {
            if (!end_parameter(scan, bad_format_at_comma_message) || scan->index == rule_params - 1) {
                return;  // the rest is not read
            }
            scan->parameter += scan->stored + 1;
            scan->stored = 0;
            set_operand(*scan->target, ++scan->index, scan->parameter);
            ++at;
            continue;
        }
        if (c == '\\' && scan->quoted) {
            int byte;
            at = read_escape(at + 1, &byte);
            if (byte >= 0) store(scan, static_cast<char>(byte));
            continue;
        }
        if (c == '"') scan->quoted = !scan->quoted;
        store(scan, c);
        ++at;
    }
}

rule* take_rules(int16_t count) {
    unsigned bytes = static_cast<unsigned>(count + 1) * sizeof(rule);
    void* block = bytes <= 0xFFFFu ? heap_take(static_cast<uint16_t>(bytes)) : nullptr;
    if (block == nullptr) fail(out_of_memory_message);
    return static_cast<rule*>(block);
}

// As clear_rule leaves each: every byte open, no parameter.
void clear_rules(rule* rules, int16_t count) {
    __builtin_memset(rules, 0, static_cast<uint16_t>((count + 1) * sizeof(rule)));
    for (int16_t i = 0; i <= count; ++i) rules[i].open_bytes = 0xFF;
}

// A key of a result section may begin with '!': the rule then fits only when the
// carry is set after the call, which its format's first byte records.
bool fits_after_failure_only(const char* key, bool result) { return result && key[0] == failure_mark; }

// The value scanned into a buffer of its own, taken from the heap: false with
// `fault` set when the scan found one, or with `buffer` nullptr when there is no room.
bool scan_value(const char* key, const char* value, int16_t length, bool result, rule* r, const char** fault) {
    char* buffer = static_cast<char*>(heap_take(static_cast<uint16_t>(length + 1)));
    r->format = buffer;
    *fault = nullptr;
    if (buffer == nullptr) return false;
    rule_scan scan = {r, buffer, 0, 0, false, nullptr};
    scan_parameters(&scan, value);
    if (fits_after_failure_only(key, result)) buffer[0] = failure_mark;
    *fault = scan.fault;
    return scan.fault == nullptr;
}

void load_rule(const char* file_name, const char* section, const char* key, rule* r, bool result,
               profile_listing* notes) {
    if (!read_pattern(fits_after_failure_only(key, result) ? key + 1 : key, r)) {
        fail(bad_entry_message, key, section, file_name);
    }
    char value[value_size];
    // The value's length: a value holds no NUL, and a key not found gives "".
    int16_t length = profile_read_listed(section, key, "", value, value_size, file_name, notes);
    const char* fault;
    if (scan_value(key, value, length, result, r, &fault)) return;
    if (r->format == nullptr) fail(out_of_memory_message);
    fail(fault, key, section, file_name);
}

// Listed, then each key looked up in turn; every fault is met in that order.
// (Neither way is inlined into the other's caller: their frames are large.)
[[gnu::noinline]] int16_t load_by_lookups(const char* file_name, const char* section, rule** table, bool result) {
    char key_list[key_list_size];
    profile_listing notes;
    profile_list_noted(section, key_list, key_list_size, file_name, &notes);
    int16_t count = count_keys(key_list);
    if (count == 0) return 0;

    rule* rules = take_rules(count);
    clear_rules(rules, count);
    const char* key = key_list;
    for (int16_t i = 0; i < count; ++i, key += text_length(key) + 1) {
        load_rule(file_name, section, key, &rules[i], result, &notes);
    }
    *table = rules;
    return count;
}

// ---- In one reading ------------------------------------------------------------
// The usual section, one run of lines, is loaded as the listing meets its lines:
// each value is scanned into its buffer at once, and the table is put before the
// buffers once its size is known, where it would have been taken first. Whatever
// is unusual (a section in parts, a fault, no room, more rules than are kept here)
// drops what was taken and loads by lookups, which meets the faults in their order.

constexpr uint16_t one_reading_capacity = 256;

struct [[gnu::packed]] scanned_rule {
    const char* format;  // before the table is placed
    uint8_t operand_offsets[rule_params - 1];
};

struct one_reading {
    profile_value_taker taker;  // first: the reader hands it back
    bool result;
    bool failed;
    uint16_t count;
    heap_mark start;
    scanned_rule rules[one_reading_capacity];
};

void scan_listed_value(profile_value_taker* taker, const char* key, char* value, uint16_t length) {
    auto* reading = reinterpret_cast<one_reading*>(taker);
    if (reading->failed) return;
    rule r = {};
    const char* fault;
    if (reading->count == one_reading_capacity ||
        !scan_value(key, value, static_cast<int16_t>(length), reading->result, &r, &fault)) {
        reading->failed = true;
        return;
    }
    scanned_rule& scanned = reading->rules[reading->count++];
    scanned.format = r.format;
    __builtin_memcpy(scanned.operand_offsets, r.operand_offsets, sizeof scanned.operand_offsets);
}

// The table before the buffers; false when there is no room, or a key is no
// pattern (the lookups then fail on it as soon as they meet it).
bool place_table(one_reading* reading, const char* key_list, int16_t count, rule** table) {
    unsigned bytes = static_cast<unsigned>(count + 1) * sizeof(rule);
    uint16_t moved_by = 0;
    void* block = bytes <= 0xFFFFu ? heap_take_at(reading->start, static_cast<uint16_t>(bytes), &moved_by) : nullptr;
    if (block == nullptr) return false;
    rule* rules = static_cast<rule*>(block);
    clear_rules(rules, count);
    const char* key = key_list;
    const scanned_rule* scanned = reading->rules;
    for (int16_t i = 0; i < count; ++i, ++scanned, key += text_length(key) + 1) {
        rule& r = rules[i];
        if (!read_pattern(fits_after_failure_only(key, reading->result) ? key + 1 : key, &r)) return false;
        r.format = scanned->format + moved_by;
        __builtin_memcpy(r.operand_offsets, scanned->operand_offsets, sizeof r.operand_offsets);
    }
    *table = rules;
    return true;
}

// The count of rules, or -1 when the section is to be loaded by lookups.
[[gnu::noinline]] int16_t load_in_one_reading(const char* file_name, const char* section, rule** table, bool result) {
    char key_list[key_list_size];
    one_reading reading;
    reading.taker.take = scan_listed_value;
    reading.result = result;
    reading.failed = false;
    reading.count = 0;
    reading.start = heap_position();
    bool named_result_operands = rules_name_result_operands;
    profile_list_taking(section, key_list, key_list_size, file_name, &reading.taker);
    int16_t count = count_keys(key_list);
    if (count == 0) return 0;
    if (reading.taker.whole && !reading.failed && reading.count == count &&
        place_table(&reading, key_list, count, table)) {
        return count;
    }
    heap_give_back(reading.start);
    rules_name_result_operands = named_result_operands;
    return -1;
}

int16_t load_table(const char* file_name, const char* section, rule** table, bool result) {
    int16_t count = load_in_one_reading(file_name, section, table, result);
    return count >= 0 ? count : load_by_lookups(file_name, section, table, result);
}

}  // namespace

int16_t load_rule_table(const char* file_name, const char* section, rule** table) {
    return load_table(file_name, section, table, false);
}

int16_t load_result_table(const char* file_name, const char* section, rule** table) {
    char name[result_section_size];
    uint16_t n = text_copy_cut(name, section, result_section_size - 1);
    text_copy_cut(name + n, result_suffix, static_cast<uint16_t>(result_section_size - 1 - n));
    return load_table(file_name, name, table, true);
}

int16_t hex_digit_value(char c) { return hex_digits.value[static_cast<uint8_t>(c)]; }
