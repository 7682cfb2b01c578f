// The setup list: one entry per key of the setup section, the key an interrupt
// number in hexadecimal, the value naming the rule section.
#include "config/setup_list.h"

#include "config/profile_reader.h"
#include "platform/hex_reading.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

namespace {

constexpr int16_t key_list_size = 1024;
constexpr int16_t value_size = 256;

// Every entry with an empty name shares this text; it is not allocated.
constexpr char default_rule_section[] = "default";

// The name runs from the first non-blank up to the first comma.
const char* copy_rule_section(const char* value) {
    while (is_blank_or_tab(*value)) ++value;
    uint16_t length = 0;
    while (value[length] != '\0' && value[length] != ',') ++length;
    if (length == 0) return default_rule_section;
    char* name = static_cast<char*>(heap_take(static_cast<uint16_t>(length + 1)));
    if (name == nullptr) fail("%s: Out of memory\n");
    text_copy_cut(name, value, length);
    return name;
}

}  // namespace

namespace {

// A key of [mirvex] that takes one of two values, letters in any case: true for
// `second`, false for `first` or no such key; any other value ends the program.
bool load_two_way_option(const char* key, const char* first, const char* second, const char* file_name) {
    char value[8];
    profile_read(options_section, key, first, value, sizeof value, file_name);
    bool on = compare_nocase(value, second) == 0;
    if (!on && compare_nocase(value, first) != 0) {
        fail("%s: Bad entry %s=%s found in section [mirvex] in %s\n", key, value, file_name);
    }
    return on;
}

}  // namespace

bool load_fold_option(const char* file_name) { return load_on_off_option(file_name, fold_option); }

bool load_log_reopen_option(const char* file_name) {
    return load_two_way_option(log_option, "keep", "reopen", file_name);
}

bool load_on_off_option(const char* file_name, const char* key) {
    return load_two_way_option(key, "off", "on", file_name);
}

const char no_rule_section[] = "";

int16_t load_setup_list(const char* file_name, const char* section, setup_entry** list) {
    char key_list[key_list_size];
    profile_listing notes;
    profile_list_noted(section, key_list, key_list_size, file_name, &notes);
    int16_t count = count_keys(key_list);
    if (count == 0) return 0;
    const char* xms_key = nullptr;
    bool multiplex = false;
    for (const char* key = key_list; *key != '\0'; key += text_length(key) + 1) {
        int16_t number = -1;
        if (compare_nocase(key, xms_setup_key) == 0) {
            xms_key = key;
        } else if (read_hex(key, &number) && number == multiplex_interrupt) {
            multiplex = true;
        }
    }
    // The XMS driver's entry, and the INT 2Fh entry that it may add.
    bool adds_multiplex = xms_key != nullptr && !multiplex;
    int16_t interrupts = static_cast<int16_t>(count - (xms_key != nullptr ? 1 : 0) + (adds_multiplex ? 1 : 0));
    if (interrupts > max_setup_entries) {
        fail("%s: To many entries found in section [%s] in %s\n", section, file_name);
    }
    int16_t total = static_cast<int16_t>(count + (adds_multiplex ? 1 : 0));

    auto* entries = static_cast<setup_entry*>(heap_take(static_cast<uint16_t>((total + 1) * sizeof(setup_entry))));
    if (entries == nullptr) fail("%s: Out of memory\n");
    for (int16_t i = 0; i <= total; ++i) entries[i] = setup_entry{-1, nullptr};

    char value[value_size];
    int16_t n = 0;
    for (const char* key = key_list; *key != '\0'; key += text_length(key) + 1) {
        if (key == xms_key) continue;
        if (!read_hex(key, &entries[n].number)) {
            fail("%s: Bad entry %s found in section [%s] in %s\n", key, section, file_name);
        }
        profile_read_listed(section, key, "default", value, value_size, file_name, &notes);
        entries[n++].rule_section = copy_rule_section(value);
    }
    if (xms_key != nullptr) {
        if (adds_multiplex) entries[n++] = setup_entry{multiplex_interrupt, no_rule_section};
        profile_read_listed(section, xms_key, "default", value, value_size, file_name, &notes);
        entries[n++] = setup_entry{xms_setup_number, copy_rule_section(value)};
    }
    *list = entries;
    return n;
}
