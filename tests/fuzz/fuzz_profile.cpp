// Fuzzes the configuration loading: the input is mirvex.ini, and the setup list,
// the rule tables it names and the section "default" are loaded from it as the
// monitoring run does, with at most 64 KB of heap each. Errors end the program
// inside catch_exit; whatever happens, the profile is closed afterwards so that
// no stream outlives the input.
#include "config/profile_reader.h"
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "platform/host/host_control.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char profile[] = "mirvex.ini";
constexpr size_t heap_per_input = 64 * 1024;
constexpr size_t reset_heap_bytes = 4 * 1024 * 1024;
constexpr size_t reset_error_bytes = 64 * 1024;

std::string scratch_root() {
    const char* base = std::getenv("MIRVEX_SCRATCH");
    return std::string(base != nullptr ? base : "/tmp/mirvex-scratch") + "/fuzz_profile";
}

// What the loaders promise of a table: a format that begins with a double quote,
// operands only after present ones, each one right after the previous one's NUL,
// and a terminator that matches everything and has no format.
void check_rule_table(const rule* table, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        const rule& r = table[i];
        if (r.format == nullptr || r.format[0] != '"') std::abort();
        for (int k = 0; k < pattern_bytes; ++k) {
            if (pattern_value(r, k) < -1 || pattern_value(r, k) > 255) std::abort();
        }
        for (int k = 1; k < rule_params; ++k) {
            const char* operand = rule_param(r, k);
            if (operand == nullptr) continue;
            const char* before = rule_param(r, k - 1);
            if (before == nullptr || operand <= before) std::abort();
            if (operand[-1] != '\0') std::abort();
        }
    }
    for (int k = 0; k < pattern_bytes; ++k) {
        if (pattern_value(table[count], k) != -1) std::abort();
    }
    for (int k = 0; k < rule_params; ++k) {
        if (rule_param(table[count], k) != nullptr) std::abort();
    }
}

void load_configuration() {
    setup_entry* list = nullptr;
    // The keys before the first header form the setup section: easy for the fuzzer to reach.
    int16_t entries = load_setup_list(profile, "", &list);
    if (entries > max_setup_entries) std::abort();
    for (int16_t i = 0; i < entries && list[i].number >= 0; ++i) {
        rule* table = nullptr;
        int16_t rules = load_rule_table(profile, list[i].rule_section, &table);
        if (rules < 1) break;  // the run would stop here with its empty-section message
        check_rule_table(table, rules);
    }
    rule* fallback = nullptr;
    int16_t rules = load_rule_table(profile, "default", &fallback);
    if (rules > 0) check_rule_table(fallback, rules);
}

void close_profile() { profile_read("", "", "", nullptr, 0, ""); }

// The host keeps every heap block and all captured standard error until a reset,
// and a reset clears 1 MB of simulated memory; so reset only once these pass a bound.
void bound_host_state() {
    static const std::string root = scratch_root();
    static bool started = false;
    if (!started || host_heap_used() > reset_heap_bytes || host_standard_error().size() > reset_error_bytes) {
        host_reset(root);
        started = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bound_host_state();
    host_write_file("C:\\MIRVEX.INI", std::string(reinterpret_cast<const char*>(data), size));
    host_set_heap_limit(host_heap_used() + heap_per_input);
    size_t error_before = host_standard_error().size();
    int status = catch_exit([] { load_configuration(); });
    close_profile();
    if (status != -1) {
        const std::string& error = host_standard_error();
        if (status != 1 || error.compare(error_before, 8, "mirvex: ") != 0) std::abort();
    }
    return 0;
}
