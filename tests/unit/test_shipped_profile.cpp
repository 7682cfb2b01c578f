// The profile that ships with mirvex, profiles/MIRVEX.INI, read by the real profile
// reader and rule loader: a data file of many hundred lines whose faults (a line
// that is cut, a key the 1024-byte key list drops, a misspelt operand, a format
// that asks for more words than it has operands) would otherwise show only as
// wrong or missing log lines.
#include "config/profile_reader.h"
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/call_results.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/operand_names.h"

#include "../common/host_test_support.h"
#include "fixtures/config/config_fixture.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char profile[] = "mirvex.ini";
constexpr size_t line_limit = 191;
constexpr size_t column_limit = 79;  // what the file keeps to, to read on an 80-column screen
constexpr size_t format_limit = 127;  // characters after the opening quote
constexpr int operand_limit = 7;

std::string shipped_profile() {
    // Binary mode keeps carriage returns and a Ctrl-Z as they are. A file that cannot be opened
    // gives empty text, which SetUp catches.
    std::ifstream in(std::string(MIRVEX_SOURCE_DIR) + "/profiles/MIRVEX.INI", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file as plain text: its lines, and the key lines of each section in file order.
struct profile_text {
    std::vector<std::string> lines;
    std::vector<std::string> section_order;
    // Key lines per section, summed over its pieces. Reading a missing name with [] adds it with
    // 0, so the tests use count() where presence itself matters.
    std::map<std::string, int> key_lines;
};

// Cuts blanks and tabs from both ends; text of nothing else gives an empty string. For a tab, a
// blank, "a b" and a blank, the first index is 2 and the last 4, so 3 characters are kept.
std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

profile_text read_profile_text(const std::string& bytes) {
    profile_text result;
    std::istringstream in(bytes);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.lines.push_back(line);
        // The cut at the first semicolon serves to classify the line. A semicolon inside a quoted
        // format leaves the count right, because the key stands before it.
        std::string text = trimmed(line.substr(0, line.find(';')));
        if (text.empty()) continue;
        if (text[0] == '[') {
            current = text.substr(1, text.find(']') - 1);
            if (result.key_lines.count(current) == 0) result.section_order.push_back(current);
            // Creates the entry with 0, so that a section without keys is known too; a section
            // opened again keeps its count.
            result.key_lines[current];
            continue;
        }
        // A key line before the first header is counted under the empty name, which section_order
        // does not hold.
        ++result.key_lines[current];
    }
    return result;
}

// The prefix includes the dot, so [mirvex] itself is not a setup section.
bool is_setup_section(const std::string& name) { return name.rfind("mirvex.", 0) == 0; }

// [mirvex] holds the options, neither setups nor rules.
bool is_options_section(const std::string& name) { return name == "mirvex"; }

// "[NAME.result]" belongs to the rule section [NAME]; its name without the suffix.
bool is_result_section(const std::string& name) {
    const std::string suffix = ".result";
    // Longer than the suffix, not equal: a section named just .result would leave an empty rule
    // section name.
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}
std::string rule_section_of(const std::string& result_section) {
    return result_section.substr(0, result_section.size() - std::string(".result").size());
}

// The words a format takes: one per star, and one per conversion, two with l or F.
int words_taken(const char* format) {
    // Walks each conversion in printf order: flags, width and precision, size letters, conversion
    // letter. For %-*lX the star adds 1 and the X with its l adds 2, so 3 words.
    int words = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p != '\0' && std::string("-+ #0").find(*p) != std::string::npos) ++p;
        for (; *p == '*' || (*p >= '0' && *p <= '9') || *p == '.'; ++p) words += *p == '*';
        bool two_words = false;
        for (; *p != '\0' && std::string("lFNhL").find(*p) != std::string::npos; ++p) two_words |= *p == 'l' || *p == 'F';
        // A format that ends inside a conversion stops here, before the outer loop could step past
        // the NUL.
        if (*p == '\0') break;
        // The second percent sign of %% is not in the list and adds no word.
        if (std::string("diuoxXcspn").find(*p) != std::string::npos) words += two_words ? 2 : 1;
    }
    return words;
}

// Every register byte, segment and intno non-zero, so that a register operand that
// the matcher knows never yields the 0 of an unknown name.
register_snapshot distinct_registers() {
    register_snapshot s{};
    uint16_t* words = reinterpret_cast<uint16_t*>(&s);
    // The factor runs from 1 to 15, giving 1111h to FFFFh, so neither byte of a word is 0; from
    // the sixteenth word on the values repeat.
    for (size_t k = 0; k < sizeof s / sizeof *words; ++k) words[k] = static_cast<uint16_t>(0x1111 * (k % 15 + 1));
    return s;
}

bool is_catch_all(const rule& r) {
    for (int k = 0; k < pattern_bytes; ++k) {
        // -1 stands for a position that matches any byte; one other value is enough to make the
        // rule selective.
        if (pattern_value(r, k) != -1) return false;
    }
    return true;
}

class ShippedProfile : public config_test {
protected:
    void SetUp() override {
        config_test::SetUp();
        bytes = shipped_profile();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can take the
        // text as read.
        ASSERT_FALSE(bytes.empty()) << "profiles/MIRVEX.INI not found";
        text = read_profile_text(bytes);
        write_profile(bytes);
    }

    // Loads a rule section, or a result section as the run loads it with its rule
    // section; a section that ends the program fails the test.
    rule* rules_of(const std::string& section, int16_t* count) {
        // Stays null when the loader ends the program or stores no table; callers check this or
        // the count, which they start at 0.
        rule* table = nullptr;
        std::string error;
        int status = exit_status(
            [&] {
                *count = is_result_section(section)
                             ? load_result_table(profile, rule_section_of(section).c_str(), &table)
                             : load_rule_table(profile, section.c_str(), &table);
            },
            &error);
        EXPECT_EQ(status, -1) << "[" << section << "] ended the program: " << error;
        return table;
    }

    std::vector<setup_entry> setup_of(const std::string& section) {
        setup_entry* list = nullptr;
        int16_t count = 0;
        std::string error;
        int status = exit_status([&] { count = load_setup_list(profile, section.c_str(), &list); }, &error);
        EXPECT_EQ(status, -1) << "[" << section << "] ended the program: " << error;
        // Sets the loader's count against the plain count: a key dropped from the key list makes
        // the first smaller.
        EXPECT_EQ(count, text.key_lines[section]) << "[" << section << "]: keys left out of the key list";
        // Copies the entries without the terminator, so that callers can use a range loop and
        // size(). The names still point to the loader's text.
        return list == nullptr ? std::vector<setup_entry>{} : std::vector<setup_entry>(list, list + count);
    }

    std::vector<std::string> setup_sections() const {
        std::vector<std::string> names;
        for (const auto& name : text.section_order) {
            if (is_setup_section(name)) names.push_back(name);
        }
        return names;
    }

    std::string bytes;
    profile_text text;
};

TEST_F(ShippedProfile, NoLineIsCutAndTheFileIsPlainText) {
    for (size_t i = 0; i < text.lines.size(); ++i) {
        EXPECT_LE(trimmed(text.lines[i]).size(), line_limit) << "line " << i + 1 << " is cut by the reader";
        for (unsigned char c : text.lines[i]) EXPECT_TRUE(c == '\t' || (c >= 32 && c < 127)) << "line " << i + 1;
    }
    EXPECT_EQ(bytes.find('\x1A'), std::string::npos) << "a Ctrl-Z ends the profile early";
}

TEST_F(ShippedProfile, EveryLineKeepsTo79Columns) {
    for (size_t i = 0; i < text.lines.size(); ++i) {
        EXPECT_LE(text.lines[i].size(), column_limit) << "line " << i + 1 << ": " << text.lines[i];
    }
}

TEST_F(ShippedProfile, EverySetupLoadsWithAllItsRulesAndNoKeyLeftOut) {
    std::vector<std::string> setups = setup_sections();
    ASSERT_FALSE(setups.empty());
    std::set<std::string> used{"default"};
    for (const auto& setup : setups) {
        std::vector<setup_entry> entries = setup_of(setup);
        EXPECT_GE(entries.size(), 1u) << setup;
        size_t interrupts = 0;
        for (const setup_entry& entry : entries) interrupts += entry.number != xms_setup_number ? 1 : 0;
        EXPECT_LE(interrupts, static_cast<size_t>(max_setup_entries)) << setup;
        for (const setup_entry& entry : entries) {
            EXPECT_GE(entry.number, 0) << setup;
            if (entry.number != xms_setup_number) {
                EXPECT_LE(entry.number, 0xFF) << setup;
            }
            int16_t count = 0;
            rules_of(entry.rule_section, &count);
            EXPECT_GE(count, 1) << "[" << setup << "] names the empty section [" << entry.rule_section << "]";
            EXPECT_EQ(count, text.key_lines[entry.rule_section])
                << "[" << entry.rule_section << "]: keys left out of the 1024-byte key list";
            used.insert(entry.rule_section);
        }
    }
    for (const auto& name : text.section_order) {
        if (is_setup_section(name) || is_options_section(name)) continue;
        if (is_result_section(name)) {
            // Loaded with its rule section, whole.
            EXPECT_EQ(used.count(rule_section_of(name)), 1u) << "no setup uses the rules of [" << name << "]";
            int16_t count = 0;
            rules_of(name, &count);
            EXPECT_EQ(count, text.key_lines[name]) << "[" << name << "]: keys left out of the 1024-byte key list";
            continue;
        }
        EXPECT_EQ(used.count(name), 1u) << "no setup uses [" << name << "]";
    }
}

// The first rule without the failure mark that fits, from `from` on; nullptr: none.
const rule* first_success(const rule* from) {
    for (const rule* r = from; r->format != nullptr; ++r) {
        if (r->format[0] != failure_mark && rule_fits(*r)) return r;
    }
    return nullptr;
}

// What a rule found says: its format (the records move when the table is ordered).
const char* found(const rule* r) { return r != nullptr ? static_cast<const char*>(r->format) : nullptr; }

// Ordered by AH as the run orders it, and walked from where find_rule_starts says,
// every table gives every call the rule that the profile's order gives it from the
// top: for every AH and a spread of the other bytes, the first rule that fits, the
// first one without the failure mark (a result that is no failure) and the one that
// decides whether a call is kept for its result.
TEST_F(ShippedProfile, OrderedAndWalkedFromItsStartEveryCallFindsTheSameRule) {
    const uint16_t others[] = {0x0000, 0x00FF, 0x0102, 0x0A0B, 0x3C00, 0xFFFF};
    for (const auto& name : text.section_order) {
        if (is_setup_section(name) || is_options_section(name)) continue;
        int16_t count = 0;
        const rule* table = rules_of(name, &count);
        ASSERT_NE(table, nullptr) << name;
        std::vector<rule> ordered(table, table + count + 1);
        order_rules_by_ah(ordered.data());
        for (int16_t k = 1; k < count; ++k) {
            bool barrier = (ordered[k - 1].open_bytes & 1) != 0 || (ordered[k].open_bytes & 1) != 0;
            ASSERT_TRUE(barrier || ordered[k - 1].pattern_values[0] <= ordered[k].pattern_values[0]) << name << " " << k;
        }
        uint8_t starts[rule_start_groups];
        uint8_t successes[rule_start_groups];
        find_rule_starts(ordered.data(), starts);
        find_rule_starts(ordered.data(), successes, true);
        for (uint16_t ah = 0; ah < 256; ++ah) {
            for (uint16_t al : {0x00, 0x01, 0x10, 0xFF}) {
                for (uint16_t other : others) {
                    snapshot = register_snapshot{};
                    snapshot.ax = static_cast<uint16_t>(ah << 8 | al);
                    snapshot.bx = other;
                    snapshot.cx = static_cast<uint16_t>(~other);
                    snapshot.dx = static_cast<uint16_t>(other >> 3);
                    const rule* from = ordered.data() + starts[ah >> 4];
                    ASSERT_EQ(found(first_fitting_rule(from)), found(first_fitting_rule(table)))
                        << "[" << name << "] AX=" << snapshot.ax;
                    ASSERT_EQ(found(first_success(ordered.data() + successes[ah >> 4])), found(first_success(table)))
                        << "[" << name << "] AX=" << snapshot.ax;
                    ASSERT_EQ(found(call_needs_result(from)), found(call_needs_result(table)))
                        << "[" << name << "] AX=" << snapshot.ax;
                }
            }
        }
    }
}

TEST_F(ShippedProfile, EveryFormatFitsAndEveryOperandIsOneTheMatcherKnows) {
    snapshot = distinct_registers();
    for (const auto& section : text.section_order) {
        if (is_setup_section(section) || is_options_section(section)) continue;
        int16_t count = 0;
        rule* table = rules_of(section, &count);
        ASSERT_NE(table, nullptr) << section;
        for (int16_t i = 0; i < count; ++i) {
            const rule& r = table[i];
            std::string where = "[" + section + "] rule " + std::to_string(i + 1) + " " + r.format;
            std::string format = r.format;
            EXPECT_LE(format.size(), format_limit + 1) << where << ": the format is cut";
            EXPECT_GE(format.size(), 2u) << where;
            EXPECT_EQ(format.back(), '"') << where;
            int operands = 0;
            while (operands < operand_limit && rule_param(r, operands + 1) != nullptr) ++operands;
            EXPECT_EQ(words_taken(format.c_str()), operands) << where << ": conversions and operands differ";
            for (int n = 1; n <= operands; ++n) {
                // A byte or word of memory may be 0 here; the loader knows its name all the same.
                const char* operand = rule_param(r, n);
                EXPECT_TRUE(evaluate_operand(operand) != 0 || names_result_operand(operand))
                    << where << ": unknown operand '" << operand << "'";
            }
        }
    }
}

// The lines of a section, comments and blank lines left out.
std::vector<std::string> section_lines(const profile_text& text, const std::string& section) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : text.lines) {
        std::string content = trimmed(line.substr(0, line.find(';')));
        if (content.empty()) continue;
        if (content[0] == '[') {
            inside = content == "[" + section + "]";
            continue;
        }
        // The line goes in as written, with its spacing and any comment behind the rule; content
        // only decides what kind of line it is.
        if (inside) lines.push_back(line);
    }
    return lines;
}

// The rule of [dos] as [calls] has it: the file behind a handle is known only from
// the results of opens, which -calls has not, so it names none.
std::string without_file_names(std::string line) {
    size_t at = line.find(",n_bx");
    if (at == std::string::npos) return line;
    line.erase(at, 5);
    line.erase(line.find("h=%u%s") + 4, 2);
    return line;
}

// -calls is INT 21h without results: [dos]'s rules, line for line, under a name
// without a result section, but for the file names that need results.
TEST_F(ShippedProfile, TheCallsSetupHasTheRulesOfTheDefaultWithoutResults) {
    ASSERT_EQ(text.key_lines.count("calls"), 1u);
    std::vector<std::string> dos = section_lines(text, "dos");
    for (std::string& line : dos) line = without_file_names(line);
    EXPECT_EQ(section_lines(text, "calls"), dos);
    EXPECT_EQ(text.key_lines.count("calls.result"), 0u);
    EXPECT_GT(text.key_lines["dos.result"], 0);
}

// The setups whose calls all reach the log, as "call" with their registers when no
// named rule fits, and the interrupts in them that log only the calls named.
TEST_F(ShippedProfile, SetupsEndWithACatchAllRule) {
    struct catch_all_setup {
        const char* setup;
        // Interrupts of the setup whose last rule must not be a catch-all, so that calls outside
        // the named rules stay out of the log.
        std::set<int> named_calls_only;
    };
    const catch_all_setup setups[] = {
        {"mirvex.default", {}}, {"mirvex.video", {}}, {"mirvex.disk", {}},        {"mirvex.keyboard", {}},
        {"mirvex.mouse", {}},   {"mirvex.time", {}},  {"mirvex.memory", {0x21}}, {"mirvex.all", {}},
    };
    for (const auto& s : setups) {
        for (const setup_entry& entry : setup_of(s.setup)) {
            int16_t count = 0;
            rule* table = rules_of(entry.rule_section, &count);
            ASSERT_NE(table, nullptr) << s.setup;
            // For mirvex.memory and INT 21h the set holds the number, so expected is false;
            // elsewhere the last rule must match any call.
            bool expected = s.named_calls_only.count(entry.number) == 0;
            EXPECT_EQ(is_catch_all(table[count - 1]), expected) << s.setup << " [" << entry.rule_section << "]";
            // Stops before the last rule. Rules are tried in order, so a catch-all further up
            // would take the calls meant for the rules below it.
            for (int16_t i = 0; i + 1 < count; ++i) {
                EXPECT_FALSE(is_catch_all(table[i])) << "[" << entry.rule_section << "] hides rules after rule " << i + 1;
            }
        }
    }
}

// The BIOS-level setups end the line of every call that they watch outside INT 21h
// with the in-dos mark, so that "grep -v in-dos" leaves the program's own calls.
TEST_F(ShippedProfile, BiosLevelSetupsMarkEveryLineMadeInsideDos) {
    const char* setups[] = {"mirvex.video", "mirvex.disk", "mirvex.keyboard", "mirvex.mouse",
                            "mirvex.time",  "mirvex.all",  "mirvex.memory"};
    for (const char* setup : setups) {
        for (const setup_entry& entry : setup_of(setup)) {
            if (entry.number == 0x21) continue;  // DOS's own interrupt: InDOS is 0 at its calls
            // DOS calls the XMS driver through the address it took at its own start,
            // never through the monitor's entry.
            if (entry.number == xms_setup_number) continue;
            int16_t count = 0;
            rule* table = rules_of(entry.rule_section, &count);
            ASSERT_NE(table, nullptr) << setup;
            for (int16_t i = 0; i < count; ++i) {
                const rule& r = table[i];
                int last = 0;
                while (last < operand_limit && rule_param(r, last + 1) != nullptr) ++last;
                std::string format = r.format;
                EXPECT_TRUE(last > 0 && std::string(rule_param(r, last)) == "in_dos")
                    << setup << " [" << entry.rule_section << "] " << format;
                EXPECT_EQ(format.substr(format.size() < 4 ? 0 : format.size() - 4), "%s\n\"")
                    << setup << " [" << entry.rule_section << "] " << format;
            }
        }
    }
}

// Calls through the real loader, matcher and log sink, and the lines they leave:
// the calls whose facts were checked one by one against the Interrupt List.
struct logged_call {
    const char* section;
    int16_t intno;
    uint16_t ax, bx, cx, dx;
    std::string memory;  // at DS:DX (DS:BX for INT 25h), when not empty
    // Written to DOS's InDOS byte for the call; the rows with a value other than 0 expect in-dos
    // at the end of their line.
    uint8_t indos;
    std::string line;
};

const uint16_t data_segment = 0x2000;
const uint16_t data_offset = 0x0100;
// The length 12 covers the drive byte, eight name characters and three of the extension; 24 zero
// bytes fill the block to 36.
const std::string standard_fcb = std::string("\x03NAME    TXT", 12) + std::string(24, '\0');
// Seven bytes before the plain block, starting with FFh. The length is given because the zeros
// would otherwise end the string. The logged name must be the same as for the plain block.
const std::string extended_fcb = std::string("\xff\0\0\0\0\0\x02", 7) + standard_fcb;
const std::string packet = std::string("\x10\0\0\0\x02\0\0\x02\0\x30", 10);

// The expected text follows from the registers: set-date has CX 2026 and DX 0C18h, month 0Ch = 12
// and day 18h = 24, giving 2026-12-24. In get-country, AL 27h gives 39, while AL FFh takes the
// number from BX, 358; DX FFFFh turns the call into set-country.
const logged_call logged_calls[] = {
    {"dos", 0x21, 0x0900, 0, 0, data_offset, "Hi there$ and not this\0", 0, "21 09 write-string \"Hi there\""},
    {"dos", 0x21, 0x0F00, 0, 0, data_offset, standard_fcb, 0, "21 0F fcb-open \"*NAME    TXT\""},
    {"dos", 0x21, 0x0F00, 0, 0, data_offset, extended_fcb, 0, "21 0F fcb-open \"*NAME    TXT\""},
    {"files", 0x21, 0x1300, 0, 0, data_offset, extended_fcb, 0, "21 13 fcb-delete \"*NAME    TXT\""},
    {"dos", 0x21, 0x2B00, 0, 2026, 0x0C18, "", 0, "21 2B set-date 2026-12-24"},
    {"dos", 0x21, 0x2B01, 0, 0x4445, 0x5351, "", 0, "21 2B01 desqview-check"},
    {"dos", 0x21, 0x3306, 0, 0, 0, "", 0, "21 3306 get-true-version"},
    {"dos", 0x21, 0x3800, 0x1234, 0, data_offset, "", 0, "21 38 get-country 0"},
    {"dos", 0x21, 0x3827, 0x1234, 0, data_offset, "", 0, "21 38 get-country 39"},
    {"dos", 0x21, 0x38FF, 358, 0, data_offset, "", 0, "21 38 get-country 358"},
    {"dos", 0x21, 0x3827, 0x1234, 0, 0xFFFF, "", 0, "21 38 set-country 39"},
    {"dos", 0x21, 0x38FF, 358, 0, 0xFFFF, "", 0, "21 38 set-country 358"},
    {"dos", 0x21, 0x4451, 0, 0, 0, "", 0, "21 4451 concurrent-dos-check"},
    {"dos", 0x21, 0x4452, 0, 0, 0, "", 0, "21 4452 drdos-check"},
    {"dos", 0x21, 0x5200, 0, 0, 0, "", 0, "21 52 get-list-of-lists"},
    {"dos", 0x21, 0x5D06, 0, 0, 0, "", 0, "21 5D06 get-swappable-data"},
    {"dos", 0x21, 0x5D0B, 0, 0, 0, "", 0, "21 5D0B get-swappable-list"},
    {"video", 0x10, 0x1015, 0x1234, 0, 0, "", 0, "10 1015 get-dac 52"},
    {"video", 0x10, 0x1C00, 0, 7, 0, "", 0, "10 1C00 get-state-size states=07h"},
    {"video", 0x10, 0x1C01, 0x0040, 7, 0, "", 0, "10 1C01 save-state states=07h to 2000:0040"},
    {"video", 0x10, 0x1C02, 0x0040, 7, 0, "", 0, "10 1C02 restore-state states=07h from 2000:0040"},
    {"video", 0x10, 0x4F08, 0x0800, 0, 0, "", 0, "10 4F08 vbe-set-dac-width 8"},
    {"video", 0x10, 0x0E41, 0, 0, 0, "", 1, "10 0E teletype 41h in-dos"},
    {"video", 0x10, 0x7000, 0x1234, 0, 0, "", 2, "10 7000 call bx=1234 cx=0000 dx=0000 di=0000 es=2000 in-dos"},
    {"disk", 0x13, 0x0201, 0x0200, 0x0001, 0x0080, "", 0, "13 02 read dx=0080h n=1 cx=0001h to 2000:0200"},
    {"disk", 0x13, 0x0201, 0x0200, 0x0001, 0x0100, "", 1, "13 02 read dx=0100h n=1 cx=0001h to 2000:0200 in-dos"},
    {"absread", 0x25, 0x0002, data_offset, 1, 17, "", 0, "25 02 abs-read n=1 sector=17 at 2000:0100"},
    {"absread", 0x25, 0x0002, data_offset, 0xFFFF, 0, packet, 0, "25 02 abs-read packet 10 00 00 00 02 00 00 02 00 30"},
    {"abswrite", 0x26, 0x0000, data_offset, 2, 5, "", 1, "26 00 abs-write n=2 sector=5 at 2000:0100 in-dos"},
    {"keyboard", 0x16, 0x1100, 0, 0, 0, "", 1, "16 11 check-key-ext in-dos"},
    {"keyboard", 0x16, 0x0305, 0x0102, 0, 0, "", 0, "16 0305 typematic rate=2 delay=1"},
    {"keyboard", 0x16, 0x0306, 0x0102, 0, 0, "", 0, "16 0306 typematic"},
    {"keyboard", 0x16, 0x1100, 0, 0, 0, "", 0, "16 11 check-key-ext"},
    {"mouse", 0x33, 0x0003, 0, 0, 0, "", 1, "33 0003 get-position in-dos"},
    {"time", 0x1A, 0x0000, 0, 0, 0, "", 1, "1A 00 get-ticks in-dos"},
    {"xms", 0x2F, 0x1600, 0, 0, 0, "", 0, "2F 1600 windows-check"},
    {"xms", 0x2F, 0x1680, 0, 0, 0, "", 1, "2F 1680 release-time-slice in-dos"},
    {"xms", 0x2F, 0x1687, 0, 0, 0, "", 0, "2F 1687 dpmi-check"},
    {"xms", 0x2F, 0x1122, 0, 0, 0, "", 1, "2F 1122 redirector in-dos"},
    {"xms", 0x2F, 0x1203, 0, 0, 0, "", 0, "2F 1203 dos-internal"},
    {"xms", 0x2F, 0x4310, 0, 0, 0, "", 0, "2F 4310 xms-entry"},
    {"xms", 0x2F, 0xD200, 1, 2, 3, "", 0, "2F D200 call bx=0001 cx=0002 dx=0003 si=0000 di=0000"},
    {"ems", 0x67, 0x5A00, 4, 0, 0, "", 0, "67 5A00 alloc-standard 4 pages"},
    {"ems", 0x67, 0x5A01, 4, 0, 0, "", 1, "67 5A01 alloc-raw 4 pages in-dos"},
};

void set_indos(uint8_t value) {
    far_address indos = host_indos_address();
    host_poke(indos.segment, indos.offset, value);
}

TEST_F(ShippedProfile, CheckedCallsLogTheLinesOfTheirFacts) {
    constexpr const char* log_path = "C:\\LOG.TXT";
    // A global, so it is set back to null after the loop and does not reach later tests.
    log_file_name = log_path;
    dos_busy();  // the flags are looked up before the hooks go in
    for (const logged_call& c : logged_calls) {
        int16_t count = 0;
        rule* table = rules_of(c.section, &count);
        ASSERT_NE(table, nullptr) << c.section;
        // Cleared for each call: registers that the row does not name, such as SI and DI, must log
        // as 0000.
        snapshot = register_snapshot{};
        snapshot.intno = c.intno;
        snapshot.ax = c.ax;
        snapshot.bx = c.bx;
        snapshot.cx = c.cx;
        snapshot.dx = c.dx;
        snapshot.ds = data_segment;
        snapshot.es = data_segment;
        // INT 25h has its packet at DS:BX, the other rows with memory have theirs at DS:DX.
        uint16_t at = c.intno == 0x25 ? c.bx : c.dx;
        for (size_t k = 0; k < c.memory.size(); ++k) host_poke(data_segment, static_cast<uint16_t>(at + k), c.memory[k]);
        // Emptied so that the file afterwards holds the text of this call alone.
        host_write_file(log_path, "");
        set_indos(c.indos);
        match_rules(table);
        // The flag has to be back at 0 before the empty message, which brings out text held while
        // DOS was busy.
        set_indos(0);
        log_message("", nullptr);  // what was held while DOS was busy
        std::string logged;
        EXPECT_TRUE(host_read_file(log_path, &logged));
        EXPECT_EQ(logged, crlf(c.line + "\n")) << c.section << " " << std::hex << c.ax;
        // The rows share one address, so zeros go back before the next call could read this one's
        // text.
        for (size_t k = 0; k < c.memory.size(); ++k) host_poke(data_segment, static_cast<uint16_t>(at + k), 0);
    }
    log_file_name = nullptr;
}

TEST_F(ShippedProfile, TurnsFoldingOnInItsFirstLines) {
    ASSERT_FALSE(text.section_order.empty());
    EXPECT_EQ(text.section_order.front(), "mirvex");
    std::string error;
    // False to begin with, so that true can only come from the option in the file.
    bool on = false;
    EXPECT_EQ(exit_status([&] { on = load_fold_option(profile); }, &error), -1) << error;
    EXPECT_TRUE(on);
}

}  // namespace
