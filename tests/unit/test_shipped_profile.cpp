// The profile that ships with mirvex, profiles/MIRVEX.INI, read by the real profile
// reader and rule loader: a data file of many hundred lines whose faults (a line
// that is cut, a key the 1024-byte key list drops, a misspelt operand, a format
// that asks for more words than it has operands) would otherwise show only as
// wrong or missing log lines.
#include "config/profile_reader.h"
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"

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
constexpr size_t format_limit = 127;  // characters after the opening quote
constexpr int operand_limit = 7;

std::string shipped_profile() {
    std::ifstream in(std::string(MIRVEX_SOURCE_DIR) + "/profiles/MIRVEX.INI", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file as plain text: its lines, and the key lines of each section in file order.
struct profile_text {
    std::vector<std::string> lines;
    std::vector<std::string> section_order;
    std::map<std::string, int> key_lines;
};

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
        std::string text = trimmed(line.substr(0, line.find(';')));
        if (text.empty()) continue;
        if (text[0] == '[') {
            current = text.substr(1, text.find(']') - 1);
            if (result.key_lines.count(current) == 0) result.section_order.push_back(current);
            result.key_lines[current];
            continue;
        }
        ++result.key_lines[current];
    }
    return result;
}

bool is_setup_section(const std::string& name) { return name.rfind("mirvex.", 0) == 0; }

// "[NAME.result]" belongs to the rule section [NAME]; its name without the suffix.
bool is_result_section(const std::string& name) {
    const std::string suffix = ".result";
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}
std::string rule_section_of(const std::string& result_section) {
    return result_section.substr(0, result_section.size() - std::string(".result").size());
}

// The words a format takes: one per star, and one per conversion, two with l or F.
int words_taken(const char* format) {
    int words = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p != '\0' && std::string("-+ #0").find(*p) != std::string::npos) ++p;
        for (; *p == '*' || (*p >= '0' && *p <= '9') || *p == '.'; ++p) words += *p == '*';
        bool two_words = false;
        for (; *p != '\0' && std::string("lFNhL").find(*p) != std::string::npos; ++p) two_words |= *p == 'l' || *p == 'F';
        if (*p == '\0') break;
        if (std::string("diuoxXcspn").find(*p) != std::string::npos) words += two_words ? 2 : 1;
    }
    return words;
}

// Every register byte, segment and intno non-zero, so that a register operand that
// the matcher knows never yields the 0 of an unknown name.
register_snapshot distinct_registers() {
    register_snapshot s{};
    uint16_t* words = reinterpret_cast<uint16_t*>(&s);
    for (size_t k = 0; k < sizeof s / sizeof *words; ++k) words[k] = static_cast<uint16_t>(0x1111 * (k % 15 + 1));
    return s;
}

bool is_catch_all(const rule& r) {
    for (int k = 0; k < pattern_bytes; ++k) {
        if (pattern_value(r, k) != -1) return false;
    }
    return true;
}

class ShippedProfile : public config_test {
protected:
    void SetUp() override {
        config_test::SetUp();
        bytes = shipped_profile();
        ASSERT_FALSE(bytes.empty()) << "profiles/MIRVEX.INI not found";
        text = read_profile_text(bytes);
        write_profile(bytes);
    }

    // Loads a rule section, or a result section as the run loads it with its rule
    // section; a section that ends the program fails the test.
    rule* rules_of(const std::string& section, int16_t* count) {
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
        EXPECT_EQ(count, text.key_lines[section]) << "[" << section << "]: keys left out of the key list";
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

TEST_F(ShippedProfile, EverySetupLoadsWithAllItsRulesAndNoKeyLeftOut) {
    std::vector<std::string> setups = setup_sections();
    ASSERT_FALSE(setups.empty());
    std::set<std::string> used{"default"};
    for (const auto& setup : setups) {
        std::vector<setup_entry> entries = setup_of(setup);
        EXPECT_GE(entries.size(), 1u) << setup;
        EXPECT_LE(entries.size(), static_cast<size_t>(max_setup_entries)) << setup;
        for (const setup_entry& entry : entries) {
            EXPECT_GE(entry.number, 0) << setup;
            EXPECT_LE(entry.number, 0xFF) << setup;
            int16_t count = 0;
            rules_of(entry.rule_section, &count);
            EXPECT_GE(count, 1) << "[" << setup << "] names the empty section [" << entry.rule_section << "]";
            EXPECT_EQ(count, text.key_lines[entry.rule_section])
                << "[" << entry.rule_section << "]: keys left out of the 1024-byte key list";
            used.insert(entry.rule_section);
        }
    }
    for (const auto& name : text.section_order) {
        if (is_setup_section(name)) continue;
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

TEST_F(ShippedProfile, EveryFormatFitsAndEveryOperandIsOneTheMatcherKnows) {
    snapshot = distinct_registers();
    for (const auto& section : text.section_order) {
        if (is_setup_section(section)) continue;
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
                EXPECT_NE(evaluate_operand(rule_param(r, n)), 0) << where << ": unknown operand '" << rule_param(r, n) << "'";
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
        if (inside) lines.push_back(line);
    }
    return lines;
}

// -calls is INT 21h without results: [dos]'s rules, line for line, under a name
// without a result section.
TEST_F(ShippedProfile, TheCallsSetupHasTheRulesOfTheDefaultWithoutResults) {
    ASSERT_EQ(text.key_lines.count("calls"), 1u);
    EXPECT_EQ(section_lines(text, "calls"), section_lines(text, "dos"));
    EXPECT_EQ(text.key_lines.count("calls.result"), 0u);
    EXPECT_GT(text.key_lines["dos.result"], 0);
}

// The setups whose calls all reach the log, as "call" with their registers when no
// named rule fits, and the interrupts in them that log only the calls named.
TEST_F(ShippedProfile, SetupsEndWithACatchAllRule) {
    struct catch_all_setup {
        const char* setup;
        std::set<int> named_calls_only;
    };
    const catch_all_setup setups[] = {
        {"mirvex.default", {}}, {"mirvex.video", {}},    {"mirvex.disk", {}},     {"mirvex.keyboard", {}},
        {"mirvex.mouse", {}},   {"mirvex.time", {}},     {"mirvex.all", {0x2F}},
    };
    for (const auto& s : setups) {
        for (const setup_entry& entry : setup_of(s.setup)) {
            int16_t count = 0;
            rule* table = rules_of(entry.rule_section, &count);
            ASSERT_NE(table, nullptr) << s.setup;
            bool expected = s.named_calls_only.count(entry.number) == 0;
            EXPECT_EQ(is_catch_all(table[count - 1]), expected) << s.setup << " [" << entry.rule_section << "]";
            for (int16_t i = 0; i + 1 < count; ++i) {
                EXPECT_FALSE(is_catch_all(table[i])) << "[" << entry.rule_section << "] hides rules after rule " << i + 1;
            }
        }
    }
}

}  // namespace
