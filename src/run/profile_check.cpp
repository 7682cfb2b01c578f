// The profile checker. The monitor's loading runs as at start-up, on every setup
// the profile has, with its exits caught: each message it gives becomes a finding
// at the line of the entry it names, that line is taken out as a comment, and the
// loading goes on, so that one check finds every such fault. The loaded tables are
// then examined rule by rule. Line numbers come from the offsets that the reader's
// own listings note.
#include "run/profile_check.h"

#include "config/profile_reader.h"
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/formatter.h"
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "platform/operand_names.h"
#include "platform/report.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char profile_name[] = "mirvex.ini";
constexpr char profile_path[] = "C:\\MIRVEX.INI";
constexpr char setup_prefix[] = "mirvex.";
constexpr char fallback_section[] = "default";  // the rules of a setup that is a number
constexpr int retries_limit = 200;              // faults taken out of one section
constexpr int key_pairs = pattern_bytes;        // pairs of a key that count
constexpr uint16_t format_limit = format_copy_size - 1;

bool same_name(const std::string& a, const std::string& b) { return compare_nocase(a.c_str(), b.c_str()) == 0; }

bool has_prefix_folded(const std::string& name, const char* prefix) {
    size_t n = std::strlen(prefix);
    return name.size() >= n && compare_nocase(name.substr(0, n).c_str(), prefix) == 0;
}

// ---- The file and its lines ------------------------------------------------------

struct profile_file {
    std::string bytes;               // as the monitor reads it now (faults taken out)
    std::vector<uint32_t> line_starts;
};

// LF ends a line, and so does a CR that no LF follows.
void index_lines(profile_file& file) {
    file.line_starts.assign(1, 0);
    const std::string& b = file.bytes;
    for (size_t i = 0; i < b.size(); ++i) {
        bool ends = b[i] == '\n' || (b[i] == '\r' && (i + 1 == b.size() || b[i + 1] != '\n'));
        if (ends) file.line_starts.push_back(static_cast<uint32_t>(i + 1));
    }
}

int line_of(const profile_file& file, uint32_t offset) {
    auto after = std::upper_bound(file.line_starts.begin(), file.line_starts.end(), offset);
    return static_cast<int>(after - file.line_starts.begin());
}

// The reader's file handle is dropped, so that the next call opens the new bytes.
void write_profile(const profile_file& file) {
    profile_read("", "", "", nullptr, 0, "");
    host_write_file(profile_path, file.bytes);
}

// The line becomes a comment: the loading that follows passes over it.
void take_out_line(profile_file& file, int line) {
    if (line < 1 || line > static_cast<int>(file.line_starts.size())) return;
    size_t at = file.line_starts[line - 1];
    while (at < file.bytes.size() && is_blank_or_tab(file.bytes[at])) ++at;
    if (at < file.bytes.size() && file.bytes[at] != '\n' && file.bytes[at] != '\r') file.bytes[at] = ';';
    write_profile(file);
}

// ---- Sections and keys ------------------------------------------------------------

struct section_header {
    std::string name;
    int line;
};

struct header_list {
    profile_header_taker taker;  // first: the reader hands it back
    const profile_file* file;
    std::vector<section_header>* headers;
};

void take_header(profile_header_taker* taker, const char* name, uint32_t at) {
    auto* list = reinterpret_cast<header_list*>(taker);
    list->headers->push_back({name, line_of(*list->file, at)});
}

std::vector<section_header> list_sections(const profile_file& file) {
    std::vector<section_header> headers;
    header_list list = {{take_header}, &file, &headers};
    profile_list_sections(profile_name, &list.taker);
    return headers;
}

struct key_line {
    std::string key;
    int line;
};

// The keys of a section as the loader lists them, each with its line (the
// section's first header line where the reader noted none).
std::vector<key_line> list_keys(const profile_file& file, const std::string& section, int header_line) {
    static char keys[8192];
    static profile_listing notes;
    profile_list_noted(section.c_str(), keys, sizeof keys, profile_name, &notes);
    std::vector<key_line> lines;
    int i = 0;
    for (const char* key = keys; *key != '\0'; key += std::strlen(key) + 1, ++i) {
        int line = i < notes.count ? line_of(file, notes.lines[i].value_at) : header_line;
        lines.push_back({key, line});
    }
    return lines;
}

int key_line_of(const std::vector<key_line>& keys, const std::string& key) {
    for (const key_line& k : keys) {
        if (same_name(k.key, key)) return k.line;
    }
    return 0;
}

// ---- Findings -------------------------------------------------------------------

struct checker {
    profile_file file;
    std::vector<section_header> headers;
    std::vector<check_finding> findings;

    void report(int line, const std::string& text) { findings.push_back({line, false, text}); }
    void note(int line, const std::string& text) { findings.push_back({line, true, text}); }

    int header_line(const std::string& section) const {
        for (const section_header& h : headers) {
            if (same_name(h.name, section)) return h.line;
        }
        return 0;
    }
    bool has_section(const std::string& section) const { return header_line(section) != 0; }
};

// The monitor's message without its program name and line end.
std::string message_text(const std::string& written) {
    std::string text = written;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::string prefix = std::string(program_name) + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0) text = text.substr(prefix.size());
    return text;
}

// The key that a loading message names ("... entry KEY in section" or "... entry
// KEY found in section"), or "".
std::string named_key(const std::string& message) {
    size_t from = message.find("entry ");
    if (from == std::string::npos) return "";
    from += 6;
    size_t to = message.find(" found in section [", from);
    if (to == std::string::npos) to = message.find(" in section [", from);
    if (to == std::string::npos) return "";
    std::string key = message.substr(from, to - from);
    size_t equals = key.find('=');
    return equals == std::string::npos ? key : key.substr(0, equals);
}

// Runs one loading step with the program's exit caught: "" when it went through,
// else the message it wrote before the exit.
template <class F> std::string caught_message(F&& step) {
    size_t written = host_standard_error().size();
    int status = catch_exit(step);
    if (status < 0) return "";
    return message_text(host_standard_error().substr(written));
}

// A step that loads one section: each fault becomes a finding at the line of the
// key it names, the line is taken out, and the step runs again. Returns the
// faults taken out, or -1 when a fault names no key line (the step cannot go on).
template <class F> int load_section(checker& c, const std::string& section, F&& step) {
    for (int faults = 0; faults < retries_limit; ++faults) {
        std::string message = caught_message(step);
        if (message.empty()) return faults;
        std::string key = named_key(message);
        int line = key.empty() ? 0 : key_line_of(list_keys(c.file, section, 0), key);
        c.report(line != 0 ? line : c.header_line(section), message);
        if (line == 0) return -1;
        take_out_line(c.file, line);
    }
    return -1;
}

// ---- Operands -------------------------------------------------------------------

enum class operand_kind { word, text, result_word, result_text, unknown };

bool is_register_name(const char* text) {
    for (const register_name& r : register_names) {
        if (is_folded_name(text, r.name)) return true;
    }
    return false;
}

// A segment register's name and an offset register's, and nothing after them.
bool is_memory_pair(const char* text) {
    return std::strlen(text) == memory_pair_length && folded_pair_index(text, segment_register_names) >= 0 &&
           folded_pair_index(text + 2, offset_register_names) >= 0;
}

// As the matcher takes an operand: a form's prefix letter and its mark are matched
// exactly, the register names with their case aside.
operand_kind kind_of_operand(const char* text) {
    if (is_register_name(text) || is_folded_name(text, indos_name)) return operand_kind::word;
    if (text[0] == literal_quote || is_memory_pair(text) || is_folded_name(text, indos_mark_name)) {
        return operand_kind::text;
    }
    for (char letter : {character_form_letter, hex_form_letter, dollar_form_letter, fcb_form_letter}) {
        if (text[0] == letter && text[1] == prefix_mark && is_memory_pair(text + 2)) return operand_kind::text;
    }
    if (is_folded_name(text, carry_flag_name) || is_folded_name(text, zero_flag_name)) {
        return operand_kind::result_word;
    }
    if (is_folded_name(text, error_name)) return operand_kind::result_text;
    switch (parse_data_form(text).kind) {
    case data_form::none: return operand_kind::unknown;
    case data_form::byte: case data_form::word: return operand_kind::word;
    case data_form::failure: return operand_kind::result_text;
    default: return operand_kind::text;
    }
}

bool is_text_kind(operand_kind kind) { return kind == operand_kind::text || kind == operand_kind::result_text; }

// ---- Rules --------------------------------------------------------------------------

struct rule_site {
    const rule* r;
    std::string key;
    int line;
};

int operand_count(const rule& r) {
    int n = 0;
    while (n < rule_params - 1 && rule_param(r, n + 1) != nullptr) ++n;
    return n;
}

void check_operands(checker& c, const rule_site& site, bool result_section) {
    int n = operand_count(*site.r);
    for (int k = 1; k <= n; ++k) {
        const char* operand = rule_param(*site.r, k);
        operand_kind kind = kind_of_operand(operand);
        if (kind == operand_kind::unknown) {
            c.report(site.line, "entry " + site.key + ": no operand is named " + operand + " (it reads as 0)");
        } else if (!result_section && (kind == operand_kind::result_word || kind == operand_kind::result_text)) {
            c.report(site.line, "entry " + site.key + ": " + operand + " has a value only in a result section");
        }
    }
}

// The format as the matcher copies it, the '!' of a result key aside: its length
// before the cut at format_limit characters.
uint16_t format_length(const char* format) {
    size_t n = std::strlen(format + 1);
    if (n > 0 && format[n] == '"') --n;
    return static_cast<uint16_t>(n);
}

// Operand k's text while its format is tried: a control byte of its own, which a
// precision of 1 still shows, and which no conversion of a number makes.
char mark_of_operand(int k) { return static_cast<char>(k); }

// The format expanded over words that each designate a text slot of its own, which
// holds a mark: the marks in the expansion tell which words "%s" took.
void check_format(checker& c, const rule_site& site) {
    const rule& r = *site.r;
    uint16_t length = format_length(r.format);
    if (length > format_limit) {
        c.report(site.line, "entry " + site.key + ": the format has " + std::to_string(length) +
                                " characters, the monitor keeps " + std::to_string(format_limit));
    }
    int n = operand_count(r);
    uint16_t words[operand_words] = {};
    for (int k = 0; k < n; ++k) {
        words[k] = static_cast<uint16_t>(first_slot_word + k);
        text_slot_ring[k][0] = mark_of_operand(k + 1);
        text_slot_ring[k][1] = '\0';
    }
    copy_format(r.format);
    static char expansion[16384];
    int taken = 0;
    format_to_buffer_taking(expansion, sizeof expansion, format_copy, words, any_word_text, &taken);
    if (taken != n) {
        c.report(site.line, "entry " + site.key + ": the format takes " + std::to_string(taken) + " operand" +
                                (taken == 1 ? "" : "s") + ", the entry gives " + std::to_string(n));
    }
    std::string out = expansion;
    for (int k = 1; k <= n && k <= taken; ++k) {
        const char* operand = rule_param(r, k);
        bool as_text = out.find(mark_of_operand(k)) != std::string::npos;
        operand_kind kind = kind_of_operand(operand);
        if (as_text && (kind == operand_kind::word || kind == operand_kind::result_word)) {
            c.report(site.line, "entry " + site.key + ": %s given " + operand + ", which is no text");
        } else if (!as_text && is_text_kind(kind)) {
            c.report(site.line, "entry " + site.key + ": a number's conversion given " + operand + ", a text");
        }
    }
}

// Every call that `later` fits, `earlier` fits too.
bool covers(const rule& earlier, const rule& later) {
    for (int k = 0; k < pattern_bytes; ++k) {
        int16_t e = pattern_value(earlier, k);
        if (e >= 0 && e != pattern_value(later, k)) return false;
    }
    return true;
}

// Some call fits both.
bool overlaps(const rule& a, const rule& b) {
    for (int k = 0; k < pattern_bytes; ++k) {
        int16_t x = pattern_value(a, k);
        int16_t y = pattern_value(b, k);
        if (x >= 0 && y >= 0 && x != y) return false;
    }
    return true;
}

// A rule that an earlier one always fits first. In a result section a '!' rule
// fits only with the carry set, so it hides no plain rule.
void check_order(checker& c, const std::vector<rule_site>& sites, bool result_section) {
    for (size_t j = 1; j < sites.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            const rule& earlier = *sites[i].r;
            const rule& later = *sites[j].r;
            if (!covers(earlier, later)) continue;
            if (result_section && fits_only_after_failure(earlier) && !fits_only_after_failure(later)) continue;
            c.report(sites[j].line, "entry " + sites[j].key + " is never used: " + sites[i].key + " (line " +
                                        std::to_string(sites[i].line) + ") fits its calls first");
            break;
        }
    }
}

// A key longer than its eight pairs: the rest is not read.
void check_key_length(checker& c, const rule_site& site, bool result_section) {
    std::string pattern = result_section && !site.key.empty() && site.key[0] == failure_mark ? site.key.substr(1)
                                                                                            : site.key;
    if (pattern.size() > 2 * key_pairs) {
        c.report(site.line, "entry " + site.key + ": only the first eight pairs count");
    }
}

// Keys past the loader's list of 1024 bytes are never loaded.
void check_key_list(checker& c, const std::vector<key_line>& keys) {
    int total = 0;
    for (const key_line& k : keys) {
        if (total + static_cast<int>(k.key.size()) + 2 > rule_key_list_size) {
            c.report(k.line, "entry " + k.key + " is never loaded: the keys before it fill the " +
                                 std::to_string(rule_key_list_size) + "-byte list");
            continue;
        }
        total += static_cast<int>(k.key.size()) + 1;
    }
}

std::vector<rule_site> rule_sites(checker& c, const std::string& section, const rule* table) {
    std::vector<key_line> keys = list_keys(c.file, section, c.header_line(section));
    check_key_list(c, keys);
    std::vector<rule_site> sites;
    size_t i = 0;
    for (const rule* r = table; r != nullptr && r->format != nullptr; ++r, ++i) {
        sites.push_back({r, i < keys.size() ? keys[i].key : "?", i < keys.size() ? keys[i].line : 0});
    }
    return sites;
}

void check_rules(checker& c, const std::vector<rule_site>& sites, bool result_section) {
    for (const rule_site& site : sites) {
        check_key_length(c, site, result_section);
        check_operands(c, site, result_section);
        check_format(c, site);
    }
    check_order(c, sites, result_section);
}

// A result rule that no rule of its entry section which logs something can fit
// is never shown.
void check_results_have_calls(checker& c, const std::string& section, const std::vector<rule_site>& calls,
                              const std::vector<rule_site>& results) {
    for (const rule_site& result : results) {
        bool fitted = false;
        for (const rule_site& call : calls) {
            if (!format_is_empty(call.r->format) && overlaps(*call.r, *result.r)) fitted = true;
        }
        if (!fitted) {
            c.report(result.line, "result entry " + result.key + " is never shown: no entry of [" + section +
                                      "] logs its calls");
        }
    }
}

// A rule section and its result section, loaded as the monitor loads them.
void check_rule_section(checker& c, const std::string& section, int named_at) {
    if (!c.has_section(section)) {
        c.report(named_at, "there is no section [" + section + "]");
        return;
    }
    rule* table = nullptr;
    int16_t count = 0;
    int faults = load_section(c, section, [&] { count = load_rule_table(profile_name, section.c_str(), &table); });
    if (faults < 0) return;
    if (count < 1) {
        if (faults > 0) return;  // emptied by the faults taken out
        std::string message = std::string("Section [") + section + "] is empty or file " + profile_name + " not found";
        c.report(named_at, message);
        return;
    }
    std::vector<rule_site> calls = rule_sites(c, section, table);
    check_rules(c, calls, false);

    std::string result_section = section + result_suffix;
    if (!c.has_section(result_section)) return;
    rule* results = nullptr;
    count = 0;
    faults = load_section(c, result_section, [&] { count = load_result_table(profile_name, section.c_str(), &results); });
    if (faults < 0 || count < 1) return;
    std::vector<rule_site> result_sites = rule_sites(c, result_section, results);
    check_rules(c, result_sites, true);
    check_results_have_calls(c, section, calls, result_sites);
}

// ---- Setups and options ---------------------------------------------------------------

struct named_section {
    std::string name;
    int line;  // of the first setup entry that names it
};

// The rule sections that a setup names, the setup loaded as the monitor loads it.
void check_setup(checker& c, const std::string& setup, std::vector<named_section>& named) {
    // The sections it names, from the lines as written: a fault of the setup
    // leaves what its lines mean to its author.
    std::vector<key_line> keys = list_keys(c.file, setup, c.header_line(setup));
    for (const key_line& k : keys) {
        char value[256];
        profile_read(setup.c_str(), k.key.c_str(), "", value, sizeof value, profile_name);
        std::string name = value + std::strspn(value, " \t");
        name = name.substr(0, name.find(','));
        if (name.empty()) name = fallback_section;
        bool known = false;
        for (const named_section& n : named) known = known || same_name(n.name, name);
        if (!known) named.push_back({name, k.line});
    }
    setup_entry* list = nullptr;
    load_section(c, setup, [&] { load_setup_list(profile_name, setup.c_str(), &list); });
}

void check_options(checker& c) {
    struct option_loader {
        const char* name;
        bool (*load)(const char*);  // nullptr: on or off, as load_on_off_option reads it
    };
    const option_loader options[] = {{fold_option, nullptr},      {log_option, load_log_reopen_option},
                                     {time_option, nullptr},      {durations_option, nullptr},
                                     {program_option, nullptr}};
    std::vector<key_line> keys = list_keys(c.file, options_section, c.header_line(options_section));
    for (const option_loader& o : options) {
        std::string message = caught_message([&] {
            if (o.load != nullptr) {
                o.load(profile_name);
            } else {
                load_on_off_option(profile_name, o.name);
            }
        });
        if (message.empty()) continue;
        int line = key_line_of(keys, o.name);
        c.report(line, message);
        take_out_line(c.file, line);
    }
    for (const key_line& k : keys) {
        bool known = false;
        for (const option_loader& o : options) known = known || same_name(k.key, o.name);
        if (!known) c.report(k.line, "[" + std::string(options_section) + "] has no option " + k.key);
    }
}

bool is_named(const std::vector<named_section>& named, const std::string& section) {
    for (const named_section& n : named) {
        if (same_name(n.name, section) || same_name(n.name + result_suffix, section)) return true;
    }
    return false;
}

void note_unnamed_sections(checker& c, const std::vector<named_section>& named) {
    for (size_t i = 0; i < c.headers.size(); ++i) {
        const section_header& h = c.headers[i];
        bool first = true;
        for (size_t j = 0; j < i; ++j) first = first && !same_name(c.headers[j].name, h.name);
        if (!first || same_name(h.name, options_section) || has_prefix_folded(h.name, setup_prefix)) continue;
        if (is_named(named, h.name)) continue;
        c.note(h.line, "no setup names section [" + h.name + "]");
    }
}

// Lines whose text the reader cuts.
void check_line_lengths(checker& c) {
    const std::string& b = c.file.bytes;
    for (size_t line = 0; line < c.file.line_starts.size(); ++line) {
        size_t at = c.file.line_starts[line];
        size_t n = 0;
        while (at + n < b.size() && b[at + n] != ';' && b[at + n] != '\0' && !(b[at + n] >= '\n' && b[at + n] <= '\r')) {
            ++n;
        }
        if (n > profile_line_limit) {
            c.report(static_cast<int>(line + 1), "the line has " + std::to_string(n) + " characters, the monitor reads " +
                                                     std::to_string(profile_line_limit));
        }
    }
}

}  // namespace

std::vector<check_finding> check_profile(const std::string& bytes) {
    checker c;
    c.file.bytes = bytes;
    index_lines(c.file);
    write_profile(c.file);
    c.headers = list_sections(c.file);
    check_line_lengths(c);
    check_options(c);

    std::vector<named_section> named;
    for (size_t i = 0; i < c.headers.size(); ++i) {
        const std::string& name = c.headers[i].name;
        bool first = true;
        for (size_t j = 0; j < i; ++j) first = first && !same_name(c.headers[j].name, name);
        if (first && has_prefix_folded(name, setup_prefix)) check_setup(c, name, named);
    }
    // A setup that is a number uses [default].
    if (c.has_section(fallback_section) && !is_named(named, fallback_section)) {
        named.push_back({fallback_section, c.header_line(fallback_section)});
    }
    for (size_t i = 0; i < named.size(); ++i) check_rule_section(c, named[i].name, named[i].line);
    note_unnamed_sections(c, named);
    profile_read("", "", "", nullptr, 0, "");

    std::stable_sort(c.findings.begin(), c.findings.end(),
                     [](const check_finding& a, const check_finding& b) { return a.line < b.line; });
    return c.findings;
}

std::string finding_line(const std::string& file_name, const check_finding& finding) {
    std::string place = file_name + ":" + (finding.line > 0 ? std::to_string(finding.line) + ":" : "");
    return place + " " + (finding.note ? "note: " : "") + finding.text;
}
