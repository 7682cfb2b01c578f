// Rule tables: each key of a rule section is a pattern over AH..DL, its value the
// format and up to seven operands, scanned once into one exact-size buffer per rule.
#include "config/rule_table.h"

#include "config/profile_reader.h"
#include "platform/operand_names.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

bool rules_name_process_or_time;

namespace {

constexpr int16_t key_list_size = rule_key_list_size;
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
[[gnu::always_inline]] inline bool read_pattern(const char* key, rule* r) {
    uint8_t bit = 1;  // byte k's in open_bytes
    for (int k = 0; k < pattern_bytes; ++k, key += 2, bit = static_cast<uint8_t>(bit << 1)) {
        char high = key[0];
        if (high == '\0') return true;
        if (high == '?') {  // "??", or no pair of digits
            if (key[1] != '?') return false;
            continue;
        }
        int8_t high_value = hex_digits.value[static_cast<uint8_t>(high)];
        int8_t low_value = hex_digits.value[static_cast<uint8_t>(key[1])];
        if ((high_value | low_value) < 0) return false;
        r->pattern_values[k] = static_cast<uint8_t>(high_value << 4 | low_value);
        r->open_bytes = static_cast<uint8_t>(r->open_bytes & ~bit);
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
[[gnu::always_inline]] inline bool end_parameter(rule_scan* scan, const char* bad_format_message) {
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
    // may_name_result_operand rules out most texts at a glance (a NUL stored inside
    // quotes comes after a quote, which no such name holds).
    if (scan->index > 0 && may_name_result_operand(scan->parameter, scan->stored) &&
        names_result_operand(scan->parameter)) {
        rules_name_result_operands = true;
        if (names_file_form(scan->parameter)) rules_name_files = true;
        data_form kind = parse_data_form(scan->parameter).kind;
        if (kind != data_form::none) rules_name_data_forms = true;
        if (is_process_or_time_form(kind)) rules_name_process_or_time = true;
    }
    return true;
}

// The bytes that end a value's text where it lies in a profile line (a value
// looked up holds none of them but its NUL): NUL, ';', LF, VT, FF, CR.
constexpr bool is_value_end(char c) { return c == '\0' || c == ';' || (c >= '\n' && c <= '\r'); }

// Every other byte that the scan looks at; it stores the rest as they are.
constexpr bool is_looked_at(char c) { return c == ',' || c == '\\' || c == '"'; }

// Each byte that the scan stores as it is maps to itself, every other one to 0.
struct kept_table {
    char of[256];
};

constexpr kept_table kept_bytes() {
    kept_table t = {};
    for (unsigned c = 0; c < 256; ++c) {
        char byte = static_cast<char>(c);
        t.of[c] = is_value_end(byte) || is_looked_at(byte) ? '\0' : byte;
    }
    return t;
}

constexpr kept_table stored_bytes = kept_bytes();

// Scans the value into the buffer at the format, up to its first fault; every
// parameter starts right after the previous one's NUL, so the buffer never needs
// more than the value's length + 1. A parameter's leading blanks are not stored:
// before its first byte is stored it is never within quotes, so only blanks at its
// start are left out. Its trailing blanks go when it ends, so a value's own
// trailing blanks make no difference. Returns where the value ended, or nullptr
// where the scan stopped before (a fault, or the last operand taken).
const char* scan_parameters(rule_scan* scan, const char* value) {
    const char* at = value;
    while (is_blank_or_tab(*at)) ++at;
    if (*at == '"') {  // the format's opening quote, taken as the loop would take it
        scan->quoted = true;
        store(scan, *at++);
    }
    for (;;) {
        // The run up to the next byte to look at (a 0 lands where that byte's
        // outcome goes, before it is read); often none, after a quote.
        uint16_t n = stored_bytes.of[static_cast<uint8_t>(*at)] == '\0'
                         ? uint16_t{0}
                         : copy_kept_bytes(scan->parameter + scan->stored, at, stored_bytes.of);
        at += n;
        scan->stored = static_cast<uint16_t>(scan->stored + n);
        // The run stopped at a byte looked at, or else at the value's end.
        char c = *at;
        if (c == ',' && !scan->quoted) {
            if (!end_parameter(scan, bad_format_at_comma_message) || scan->index == rule_params - 1) {
                return nullptr;  // the rest is not read
            }
            scan->parameter += scan->stored + 1;
            scan->stored = 0;
            set_operand(*scan->target, ++scan->index, scan->parameter);
            ++at;
            while (is_blank_or_tab(*at)) ++at;
            continue;
        }
        if (c == '\\' && scan->quoted) {
            int byte;
            at = read_escape(at + 1, &byte);
            if (byte >= 0) store(scan, static_cast<char>(byte));
            continue;
        }
        if (!is_looked_at(c)) return end_parameter(scan, bad_format_at_end_message) ? at : nullptr;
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

// The rules and the terminator after them as clear_rule leaves each.
void clear_rules(rule* rules, int16_t count) {
    for (int16_t i = 0; i <= count; ++i) clear_rule(rules[i]);
}

// A key of a result section may begin with '!': the rule then fits only when the
// carry is set after the call, which its format's first byte records.
bool fits_after_failure_only(const char* key, bool result) { return result && key[0] == failure_mark; }

// A rule whose value is the one of the rule before it, byte for byte, takes that
// rule's buffer and gives its own back (taken at `mark`, `size` bytes, of which the
// scan wrote `used`): a run of equal values (" = ok\n", the error rules of a result
// section) costs one buffer.
void share_equal_value(rule& r, const rule* previous, uint16_t previous_size, heap_mark mark, uint16_t size,
                       uint16_t used) {
    if (previous == nullptr || previous_size != size ||
        __builtin_memcmp(previous->operand_offsets, r.operand_offsets, sizeof r.operand_offsets) != 0 ||
        __builtin_memcmp(previous->format, r.format, used) != 0) {
        return;
    }
    heap_give_back(mark);
    r.format = previous->format;
}

// The bytes that the scan wrote into a rule's buffer.
uint16_t scanned_size(const rule_scan& scan, const char* buffer) {
    return static_cast<uint16_t>(scan.parameter - buffer + scan.stored + 1);
}

// Returns the size of the buffer that the rule's value took (or shares).
uint16_t load_rule(const char* file_name, const char* section, const char* key, rule* r, bool result,
                   profile_listing* notes, uint16_t previous_size) {
    if (!read_pattern(fits_after_failure_only(key, result) ? key + 1 : key, r)) {
        fail(bad_entry_message, key, section, file_name);
    }
    char value[value_size];
    // The value's length: a value holds no NUL, and a key not found gives "".
    int16_t length = profile_read_listed(section, key, "", value, value_size, file_name, notes);
    heap_mark mark = heap_position();
    uint16_t size = static_cast<uint16_t>(length + 1);
    char* buffer = static_cast<char*>(heap_take(size));
    if (buffer == nullptr) fail(out_of_memory_message);
    r->format = buffer;
    rule_scan scan = {r, buffer, 0, 0, false, nullptr};
    scan_parameters(&scan, value);
    if (scan.fault != nullptr) fail(scan.fault, key, section, file_name);
    if (fits_after_failure_only(key, result)) buffer[0] = failure_mark;
    const rule* previous = previous_size != 0 ? r - 1 : nullptr;
    share_equal_value(*r, previous, previous_size, mark, size, scanned_size(scan, buffer));
    return size;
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
    uint16_t previous_size = 0;  // 0: no rule before
    for (int16_t i = 0; i < count; ++i, key += text_length(key) + 1) {
        previous_size = load_rule(file_name, section, key, &rules[i], result, &notes, previous_size);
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

struct one_reading {
    profile_value_taker taker;  // first: the reader hands it back
    bool result;
    bool failed;
    uint16_t count;
    uint16_t previous_size;  // of the last rule's buffer
    heap_mark start;
    rule rules[one_reading_capacity];  // their formats where the buffers lie before the table is placed
};

// The length of the value from `value` to `end` without its leading and trailing
// blanks: what a lookup of its key gives.
uint16_t trimmed_length(const char* value, const char* end) {
    while (value != end && is_blank_or_tab(*value)) ++value;
    while (end != value && is_blank_or_tab(end[-1])) --end;
    return static_cast<uint16_t>(end - value);
}

// The next rule from its key and its value where it lies in the file's line: the
// value scanned, then given a buffer of the size that its lookup would take.
// False at the first thing that the lookups would stop at.
[[gnu::always_inline]] inline bool take_rule(one_reading* reading, const char* key, const char* value,
                                             const char** end) {
    if (reading->count == one_reading_capacity) return false;
    rule& r = reading->rules[reading->count];
    clear_rule(r);
    if (!read_pattern(fits_after_failure_only(key, reading->result) ? key + 1 : key, &r)) return false;
    // Scanned where the buffer will be when the heap can tell, else copied there.
    char scanned_bytes[value_size];  // a line's text and a NUL
    char* out = heap_scratch(value_size);
    if (out == nullptr) out = scanned_bytes;
    r.format = out;
    rule_scan scan = {&r, out, 0, 0, false, nullptr};
    *end = scan_parameters(&scan, value);
    if (scan.fault != nullptr) return false;
    const char* value_end = *end;
    if (value_end == nullptr) {  // the scan stopped before the end
        value_end = value;
        while (!is_value_end(*value_end)) ++value_end;
    }
    heap_mark mark = heap_position();
    uint16_t size = static_cast<uint16_t>(trimmed_length(value, value_end) + 1);
    char* buffer = static_cast<char*>(heap_take(size));
    if (buffer == nullptr) return false;
    uint16_t used = scanned_size(scan, out);
    if (buffer != out) __builtin_memcpy(buffer, out, used);
    if (fits_after_failure_only(key, reading->result)) buffer[0] = failure_mark;
    r.format = buffer;
    const rule* previous = reading->count != 0 ? &r - 1 : nullptr;
    share_equal_value(r, previous, reading->previous_size, mark, size, used);
    reading->previous_size = size;
    ++reading->count;
    return true;
}

const char* scan_listed_value(profile_value_taker* taker, const char* key, const char* value) {
    auto* reading = reinterpret_cast<one_reading*>(taker);
    const char* end = nullptr;
    if (!reading->failed && !take_rule(reading, key, value, &end)) reading->failed = true;
    return end;
}

// The table before the buffers; false when there is no room.
bool place_table(one_reading* reading, rule** table) {
    unsigned bytes = static_cast<unsigned>(reading->count + 1) * sizeof(rule);
    uint16_t moved_by = 0;
    void* block = bytes <= 0xFFFFu ? heap_take_at(reading->start, static_cast<uint16_t>(bytes), &moved_by) : nullptr;
    if (block == nullptr) return false;
    rule* rules = static_cast<rule*>(block);
    for (uint16_t i = 0; i < reading->count; ++i) {  // a record at a time: four bytes a move
        rules[i] = reading->rules[i];
        rules[i].format += moved_by;
    }
    clear_rule(rules[reading->count]);
    *table = rules;
    return true;
}

// The count of rules, or -1 when the section is to be loaded by lookups. Every
// listed key is handed on, so the rules taken are as many as the keys.
[[gnu::noinline]] int16_t load_in_one_reading(const char* file_name, const char* section, rule** table, bool result) {
    char key_list[key_list_size];
    one_reading reading;
    reading.taker.take = scan_listed_value;
    reading.result = result;
    reading.failed = false;
    reading.count = 0;
    reading.previous_size = 0;
    reading.start = heap_position();
    bool named_result_operands = rules_name_result_operands;
    bool named_data_forms = rules_name_data_forms;
    profile_list_taking(section, key_list, key_list_size, file_name, &reading.taker);
    if (!reading.failed && reading.count == 0) return 0;
    if (reading.taker.whole && !reading.failed && place_table(&reading, table)) {
        return static_cast<int16_t>(reading.count);
    }
    heap_give_back(reading.start);
    rules_name_result_operands = named_result_operands;
    rules_name_data_forms = named_data_forms;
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

namespace {

// A counting sort by AH, stable, through a block of the heap that is given back at
// once; without room the run stays in the profile's order, which only walks longer.
void order_run_by_ah(rule* run, uint16_t n) {
    if (n < 2) return;
    heap_mark mark = heap_position();
    char* scratch = static_cast<char*>(heap_take(static_cast<uint16_t>(n * sizeof(rule))));
    if (scratch == nullptr) return;
    uint16_t place[256] = {};
    for (uint16_t k = 0; k < n; ++k) ++place[run[k].pattern_values[0]];
    for (uint16_t value = 0, sum = 0; value < 256; ++value) {
        uint16_t count = place[value];
        place[value] = sum;
        sum = static_cast<uint16_t>(sum + count);
    }
    for (uint16_t k = 0; k < n; ++k) {
        __builtin_memcpy(scratch + place[run[k].pattern_values[0]]++ * sizeof(rule), &run[k], sizeof(rule));
    }
    __builtin_memcpy(static_cast<void*>(run), scratch, n * sizeof(rule));
    heap_give_back(mark);
}

}  // namespace

void order_rules_by_ah(rule* table) {
    if (table == nullptr) return;
    uint16_t k = 0;
    while (table[k].format != nullptr) {
        if (ah_is_open(table[k])) {  // the rules around it stay on their side
            ++k;
            continue;
        }
        uint16_t first = k;
        while (table[k].format != nullptr && !ah_is_open(table[k])) ++k;
        order_run_by_ah(table + first, static_cast<uint16_t>(k - first));
    }
}

void find_rule_starts(const rule* table, uint8_t starts[rule_start_groups], bool successes_only) {
    constexpr uint16_t farthest = 255;
    constexpr uint16_t unset = 0xFFFF;
    uint16_t found[rule_start_groups];
    for (uint16_t& start : found) start = unset;
    uint16_t left = rule_start_groups;  // the groups whose start is not found yet
    uint16_t k = 0;
    for (; table != nullptr && table[k].format != nullptr && k < farthest && left != 0; ++k) {
        if (successes_only && table[k].format[0] == failure_mark) continue;
        int16_t ah = pattern_value(table[k], 0);
        if (ah >= 0) {
            if (found[ah >> 4] == unset) {
                found[ah >> 4] = k;
                --left;
            }
            continue;
        }
        for (uint16_t& start : found) {  // AH open: every group not found yet starts here
            if (start == unset) start = k;
        }
        left = 0;
    }
    // The groups that no rule up to here can fit start where the search ended: the
    // table's end, or the farthest start that a byte holds.
    for (uint16_t group = 0; group < rule_start_groups; ++group) {
        starts[group] = static_cast<uint8_t>(found[group] != unset ? found[group] : k);
    }
}

int16_t load_table_by_lookups(const char* file_name, const char* section, rule** table, bool result_section) {
    return load_by_lookups(file_name, section, table, result_section);
}

int16_t hex_digit_value(char c) { return hex_digits.value[static_cast<uint8_t>(c)]; }
