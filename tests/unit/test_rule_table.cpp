// Rule tables: pattern keys, the parameter scanner with its escapes, the layout of
// the parameter buffer, exact heap use and the messages that end the program.
#include "config/rule_table.h"
#include "intercept/call_results.h"

#include "fixtures/config/config_fixture.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr char profile[] = "mirvex.ini";

// Gives the low byte only, so 256 comes out as 00 again and keys repeat after 256 rules.
std::string hex_pair(int value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

class RuleTable : public config_test {
protected:
    // Loads a section that should load; an exit shows as a failure of the test.
    static int16_t load(const char* section, rule** table) {
        // Stays -1 when the program ends before the loader returns; exit_status() in turn gives -1
        // when the program does not end.
        int16_t count = -1;
        std::string error;
        int status = exit_status([&] { count = load_rule_table(profile, section, table); }, &error);
        EXPECT_EQ(status, -1) << section << " ended the program: " << error;
        return count;
    }

    // Loads a section that is expected to fail; returns the message written.
    static std::string failure(const char* section) {
        std::string error;
        rule* table = nullptr;
        int status = exit_status([&] { load_rule_table(profile, section, &table); }, &error);
        EXPECT_EQ(status, 1) << section;
        // The caller's pointer must be untouched even when earlier rules of the section were read
        // without error.
        EXPECT_EQ(table, nullptr) << section;
        return error;
    }

    // Each expected parameter, stored 00h bytes included, then its NUL, and the next
    // parameter right after that NUL; the entries after the last one are null.
    static void expect_params(const rule& r, const std::vector<std::string>& expected, const std::string& what) {
        for (int k = 0; k < rule_params; ++k) {
            const char* param = rule_param(r, k);
            if (size_t(k) >= expected.size()) {
                EXPECT_EQ(param, nullptr) << what << ", parameter " << k;
                continue;
            }
            ASSERT_NE(param, nullptr) << what << ", parameter " << k;
            EXPECT_EQ(std::string(param, expected[k].size()), expected[k]) << what << ", parameter " << k;
            EXPECT_EQ(param[expected[k].size()], '\0') << what << ", parameter " << k;
            if (size_t(k) + 1 < expected.size()) {
                EXPECT_EQ(rule_param(r, k + 1), param + expected[k].size() + 1) << what << ", parameter " << k + 1;
            }
        }
    }

    static void expect_open(const rule& r, const std::string& what) {
        for (int k = 0; k < pattern_bytes; ++k) EXPECT_EQ(pattern_value(r, k), -1) << what << ", byte " << k;
    }
};

TEST_F(RuleTable, HexDigitValues) {
    struct digit_case {
        char c;
        int16_t value;
    };
    // The refused characters include the neighbours of the three ranges, / and :, @ and G, ` and
    // g, and bytes above 7Fh. B0h and E1h are 0 and a with the top bit set, which must not be
    // masked off.
    const digit_case cases[] = {
        {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},     {'F', 15},     {'g', -1},  {'G', -1},
        {'/', -1},  {':', -1},  {'@', -1},  {'`', -1},  {' ', -1},     {'?', -1},     {'\0', -1}, {'\x80', -1},
        {'\xB0', -1}, {'\xE1', -1}, {'\xFF', -1},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << static_cast<int>(c.c);
}

TEST_F(RuleTable, PatternsAreReadPairByPair) {
    struct pattern_case {
        const char* key;
        int16_t pattern[pattern_bytes];
    };
    const int16_t o = -1;
    // Sixteen characters are read at most: in the eighth case ff is a ninth pair and has no
    // effect, and neither has text such as " and ?zz". The keys 3d and 3D, equal when case is
    // ignored, still make a rule each, which the count below checks.
    const pattern_case cases[] = {
        {"21", {0x21, o, o, o, o, o, o, o}},
        {"2109", {0x21, 0x09, o, o, o, o, o, o}},
        {"??", {o, o, o, o, o, o, o, o}},
        {"??09", {o, 0x09, o, o, o, o, o, o}},
        {"ff00??ee", {0xFF, 0x00, o, 0xEE, o, o, o, o}},
        {"0102030405060708", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a1B2c3D4e5F6a7B8 and ?zz", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0xA7, 0xB8}},
        {"????????????????ff", {o, o, o, o, o, o, o, o}},
        {"3d", {0x3D, o, o, o, o, o, o, o}},
        {"3D", {0x3D, o, o, o, o, o, o, o}},
        {"4A", {0x4A, o, o, o, o, o, o, o}},
        {"4a", {0x4A, o, o, o, o, o, o, o}},
    };
    std::string text = "[p]\n";
    for (const auto& c : cases) text += std::string(c.key) + "=\"x\"\n";
    write_profile(text);
    rule* table = nullptr;
    ASSERT_EQ(load("p", &table), static_cast<int16_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int k = 0; k < pattern_bytes; ++k) {
            EXPECT_EQ(pattern_value(table[i], k), cases[i].pattern[k]) << cases[i].key << ", byte " << k;
        }
    }
}

// Each group of 16 AH values starts at its first rule, or at an earlier rule with
// AH open; a group without rules at the end; past 255 rules the start is 255.
TEST_F(RuleTable, RuleStartsAreTheFirstRuleThatCanFitEachGroup) {
    std::string text = "[p]\n01=\"a\"\n0209=\"b\"\n40=\"c\"\n4E=\"d\"\n??21=\"e\"\n41=\"f\"\nF0=\"g\"\n";
    text += "[q]\n01=\"a\"\n40=\"b\"\n";
    write_profile(text);
    rule* table = nullptr;
    uint8_t starts[rule_start_groups];

    ASSERT_EQ(load("p", &table), 7);
    find_rule_starts(table, starts);
    const uint8_t expected[rule_start_groups] = {0, 4, 4, 4, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    for (uint16_t g = 0; g < rule_start_groups; ++g) EXPECT_EQ(starts[g], expected[g]) << "group " << g;

    ASSERT_EQ(load("q", &table), 2);
    find_rule_starts(table, starts);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[4], 1);
    EXPECT_EQ(starts[15], 2);  // the table's end: no rule fits


    // More rules than a section's key list holds, made here: 299 of AH 01h, then 40h.
    std::vector<rule> many(301);
    for (size_t k = 0; k < 300; ++k) {
        clear_rule(many[k]);
        many[k].format = "\"x\"";
        set_pattern_value(many[k], 0, k < 299 ? 0x01 : 0x40);
    }
    clear_rule(many[300]);
    find_rule_starts(many.data(), starts);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[4], 255);

    find_rule_starts(nullptr, starts);
    for (uint16_t g = 0; g < rule_start_groups; ++g) EXPECT_EQ(starts[g], 0) << "group " << g;
}

// By AH between the rules whose AH is open, which stay where they are; rules of
// one AH in the profile's order.
TEST_F(RuleTable, RulesAreOrderedByAhBetweenRulesWithAhOpen) {
    write_profile("[p]\n4E=\"a\"\n0209=\"b\"\n02=\"c\"\n01=\"d\"\n??21=\"e\"\n41=\"f\"\n3D00=\"g\"\n3D=\"h\"\n");
    rule* table = nullptr;
    ASSERT_EQ(load("p", &table), 8);
    order_rules_by_ah(table);
    std::string order;
    for (int k = 0; k < 8; ++k) order += table[k].format[1];
    EXPECT_EQ(order, "dbcaeghf");
    EXPECT_EQ(table[8].format, nullptr);
    order_rules_by_ah(nullptr);  // nothing to order
}

TEST_F(RuleTable, BadPatternKeysAreBadEntries) {
    // An odd digit, a half-open pair or a bad character within the first sixteen spoils the key;
    // the last one fails for the zz in front, not for the text behind.
    const char* bad_keys[] = {"210", "2?", "?2", "?", "2g", "g1", "21 09", "010203040506070", "\x80\x81",
                              "zz02030405060708 and beyond"};
    std::string text;
    // Each key has a section of its own, since the first bad entry ends the program.
    for (size_t i = 0; i < std::size(bad_keys); ++i) text += "[b" + std::to_string(i) + "]\n" + bad_keys[i] + "=\"x\"\n";
    write_profile(text);
    for (size_t i = 0; i < std::size(bad_keys); ++i) {
        std::string section = "b" + std::to_string(i);
        EXPECT_EQ(failure(section.c_str()),
                  "mirvex: Bad entry " + std::string(bad_keys[i]) + " in section [" + section + "] in mirvex.ini\n");
    }
}

TEST_F(RuleTable, ValuesAreScannedIntoParameters) {
    struct scan_case {
        std::string value;
        std::vector<std::string> params;
    };
    // Inside quotes an escape takes up to three octal or two hex digits and keeps the low byte:
    // \777 is 1FFh, stored as FFh, \0123 is a line feed and a 3, \x4g is 04h and a g. \073 gives a
    // semicolon, which written plainly would begin a comment in the profile. In the case with nine
    // values the ninth is malformed and still raises no error, as eight are kept.
    const scan_case cases[] = {
        {R"("fmt")", {R"("fmt")"}},
        {R"("fmt",  al)", {R"("fmt")", "al"}},
        {R"("a,b", al)", {R"("a,b")", "al"}},
        {R"("fmt", "op")", {R"("fmt")", R"("op")"}},
        {R"(")", {R"(")"}},
        {R"("x\")", {R"("x")"}},  // the escaped quote is its last byte
        {R"("x\"", al)", {R"("x"")", "al"}},
        {R"("fmt",,)", {R"("fmt")", "", ""}},
        {R"("fmt", a"b,c"d, e)", {R"("fmt")", R"(a"b,c"d)", "e"}},
        {R"("f", a\"b)", {R"("f")", R"(a\"b)"}},  // outside quotes the backslash stays
        {R"("fmt", \n)", {R"("fmt")", R"(\n)"}},
        {"\"f\"  ,  a b  ,\tc", {R"("f")", "a b", "c"}},
        {R"("f",1,2,3,4,5,6,7,"bad, x"y)", {R"("f")", "1", "2", "3", "4", "5", "6", "7"}},
        {R"("\n\t\\\"\q")", {"\"\n\t\\\"q\""}},
        {R"("\a\b\f\r\v")", {"\"\a\b\f\r\v\""}},
        {R"("ab\"\)", {R"("ab")"}},  // a backslash at the end is dropped
        {R"("\101\1011\777\0123")", {"\"AA1\xFF\n3\""}},
        {R"("\400", x)", {"\"\0\""s, "x"}},
        {R"("a\0b", x)", {"\"a\0b\""s, "x"}},
        {R"("\x41\x414\x4g\xg")", {"\"AA4\x04gg\""}},
        {R"("a\x")", {R"("a")"}},  // nothing stored; the quote closes the text
        {R"("\x4A\x4a\N\X")", {R"("JJNX")"}},
        {R"("\073\x3b")", {R"(";;")"}},
        {R"("\x80\xFF" ,)" "\tds", {"\"\x80\xFF\"", "ds"}},
        // Operands beyond the first 127 bytes of the buffer, as long as a line allows.
        {"\"" + std::string(150, 'x') + "\",al,bx,,", {"\"" + std::string(150, 'x') + "\"", "al", "bx", "", ""}},
    };
    std::string text = "[r]\n";
    for (size_t i = 0; i < std::size(cases); ++i) text += hex_pair(static_cast<int>(i)) + "=" + cases[i].value + "\n";
    write_profile(text);
    rule* table = nullptr;
    ASSERT_EQ(load("r", &table), static_cast<int16_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) expect_params(table[i], cases[i].params, cases[i].value);
}

TEST_F(RuleTable, BadParametersEndTheProgramWithTheirOwnMessage) {
    // at_comma and at_end both mean a first parameter that is not quoted, told apart by what ended
    // it; their messages differ by the word "file". parameter means a quoted text that does not
    // close at its end.
    enum kind { at_comma, at_end, parameter };
    struct bad_case {
        const char* line;  // the key line after its key
        kind message;
    };
    // In x"a,b" the quotes protect the comma even though the parameter does not begin with one, so
    // it runs to the end of the value and gives at_end.
    const bad_case cases[] = {
        {"=", at_end},
        {"", at_end},  // no equals sign: an empty value
        {"=fmt", at_end},
        {R"(=x"a,b")", at_end},
        {"=fmt, al", at_comma},
        {R"(=,"f")", at_comma},
        {R"(="fmt, al)", parameter},
        {R"(="fmt" x)", parameter},
        {R"(="fmt", "al)", parameter},
        {R"(="fmt", "al" x, y)", parameter},
        {R"(="f",1,2,3,4,5,6,"bad)", parameter},  // the eighth is still tested
        {R"(="ab\)", parameter},
        {R"(="a\040)", parameter},  // the escaped blank is cut like any trailing blank
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i) text += "[e" + std::to_string(i) + "]\n21" + cases[i].line + "\n";
    write_profile(text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string section = "e" + std::to_string(i);
        std::string expected =
            cases[i].message == parameter ? "mirvex: Bad parameter for entry 21 in section [" + section + "] in mirvex.ini\n"
            : cases[i].message == at_comma
                ? "mirvex: Bad first parameter for entry 21 in section [" + section + "] in mirvex.ini\n"
                : "mirvex: Bad first parameter for entry 21 in section [" + section + "] in file mirvex.ini\n";
        EXPECT_EQ(failure(section.c_str()), expected) << cases[i].line;
    }
}

TEST_F(RuleTable, RulesAreHandledOneAfterAnother) {
    write_profile(
        "[o1]\nzz=fmt\n"
        "[o2]\n21=fmt\nzz=\"x\"\n"
        "[o3]\n21=\"a\"\n22=\"b\"\nzz=\"c\"\n");
    // zz=fmt is wrong twice and the key is reported, so the pattern is read before the value.
    EXPECT_EQ(failure("o1"), "mirvex: Bad entry zz in section [o1] in mirvex.ini\n");
    // The first rule's bad value is reported, not the bad key after it: a rule is finished before
    // the next is begun.
    EXPECT_EQ(failure("o2"), "mirvex: Bad first parameter for entry 21 in section [o2] in file mirvex.ini\n");
    size_t heap_before = host_heap_used();
    EXPECT_EQ(failure("o3"), "mirvex: Bad entry zz in section [o3] in mirvex.ini\n");
    // Three keys and the terminator make 4 rules; the two good values take 4 bytes each, and zz
    // fails before it gets a buffer. Blocks stay counted after the exit, so what the earlier
    // failures left is subtracted.
    EXPECT_EQ(host_heap_used() - heap_before, 4 * sizeof(rule) + 2 * sizeof "\"a\"");
}

TEST_F(RuleTable, RulesFollowTheFileOrderAndEndWithATerminator) {
    // [T] continues [t], so its rule comes third, and the second 21 must get "three", not "one"
    // again. The blanks around "three" are gone before its buffer is measured.
    write_profile("[t]\n21=\"one\", al\n10=\"two\"\n[u]\n21=\"x\"\n[T]\n21=  \"three\"  \n");
    rule* table = nullptr;
    ASSERT_EQ(load("t", &table), 3);
    EXPECT_EQ(pattern_value(table[0], 0), 0x21);
    expect_params(table[0], {R"("one")", "al"}, "first");
    EXPECT_EQ(pattern_value(table[1], 0), 0x10);
    expect_params(table[1], {R"("two")"}, "second");
    EXPECT_EQ(pattern_value(table[2], 0), 0x21);
    expect_params(table[2], {R"("three")"}, "third");
    expect_open(table[3], "terminator");
    expect_params(table[3], {}, "terminator");
    // One block for the rules, one buffer of the value's length + 1 per rule.
    EXPECT_EQ(host_heap_used(), 4 * sizeof(rule) + sizeof "\"one\", al" + sizeof "\"two\"" + sizeof "\"three\"");
    // The loader leaves the profile open.
    EXPECT_EQ(host_open_count(), 1);
}

// A value equal to the one of the rule before, byte for byte once scanned, takes
// that rule's buffer; any other value, an equal one further back included, and a
// '!' rule beside an equal value without the mark, takes its own.
TEST_F(RuleTable, ARunOfEqualValuesSharesOneBuffer) {
    write_profile("[s]\n21=\"ok\", al\n22=  \"ok\", al  \n23=\"ok\",ah\n24=\"ok\", al\n[s.result]\n!21=\"x\"\n22=\"x\"\n");
    rule* table = nullptr;
    ASSERT_EQ(load("s", &table), 4);
    EXPECT_EQ(table[1].format, table[0].format);
    EXPECT_NE(table[2].format, table[1].format);
    EXPECT_NE(table[3].format, table[2].format);
    EXPECT_NE(table[3].format, table[0].format);
    expect_params(table[1], {R"("ok")", "al"}, "shared");
    expect_params(table[3], {R"("ok")", "al"}, "own");
    EXPECT_EQ(host_heap_used(), 5 * sizeof(rule) + 2 * sizeof "\"ok\", al" + sizeof "\"ok\",ah");
    rule* results = nullptr;
    ASSERT_EQ(load_result_table(profile, "s", &results), 2);
    EXPECT_NE(results[1].format, results[0].format);
    EXPECT_TRUE(fits_only_after_failure(results[0]));
    EXPECT_FALSE(fits_only_after_failure(results[1]));
}

TEST_F(RuleTable, EmptySectionMissingSectionAndMissingFileYieldZero) {
    // Its address must still be in `table` after loads that find no rules.
    rule untouched{};
    rule* table = &untouched;
    // No profile has been written yet, so this load meets a missing file.
    EXPECT_EQ(load("default", &table), 0);
    // A line with an empty key is left out of the key list, so [t] yields no rules.
    write_profile("[default]\n; nothing\n[t]\n=\"no key\"\n");
    EXPECT_EQ(load("default", &table), 0);
    EXPECT_EQ(load("t", &table), 0);
    EXPECT_EQ(load("missing", &table), 0);
    EXPECT_EQ(table, &untouched);
    EXPECT_EQ(host_heap_used(), 0u);
    EXPECT_EQ(host_standard_error(), "");
}

TEST_F(RuleTable, LoadsTheLargestSectionAKeyListHolds) {
    // 341 two-character keys fill the 1024-byte key list; the 342nd does not fit.
    std::string text = "[big]\n";
    // Each key takes 3 bytes with its NUL: 341 of them make 1023, and the NUL that closes the list
    // fills the last byte.
    for (int i = 0; i < 342; ++i) text += hex_pair(i) + "=\"r" + std::to_string(i) + "\"\n";
    write_profile(text);
    rule* table = nullptr;
    ASSERT_EQ(load("big", &table), 341);
    EXPECT_EQ(pattern_value(table[340], 0), 340 & 0xFF);
    EXPECT_STREQ(table[340].format, "\"r340\"");
    // Depends on each lookup resuming after the last match; a search from the top would give r0.
    EXPECT_STREQ(table[256].format, "\"r256\"");  // the second "00", from its own line
    expect_open(table[341], "terminator");
    EXPECT_EQ(table[341].format, nullptr);
    EXPECT_EQ(host_open_count(), 1);
    EXPECT_EQ(host_standard_error(), "");
}

TEST_F(RuleTable, ReportsOutOfMemoryForTheTableAndForEachBuffer) {
    const size_t block = 3 * sizeof(rule);
    struct limit_case {
        size_t limit;
        bool loads;
    };
    // The limits fall short of the table, then of the first buffer, then of the second. block + 9
    // leaves exactly the 5 and 4 bytes the buffers need and must suffice, while block + 8 is one
    // short.
    const limit_case cases[] = {
        {0, false}, {block - 1, false}, {block, false}, {block + 5, false}, {block + 8, false}, {block + 9, true},
    };
    for (const auto& c : cases) {
        // Each case needs an empty heap; blocks left by the failed load before it would count
        // against the limit.
        fresh_machine("_" + std::to_string(c.limit));
        write_profile("[s]\n21=\"ab\"\n22=\"c\"\n");  // buffers of 5 and 4 bytes
        host_set_heap_limit(c.limit);
        rule* table = nullptr;
        if (c.loads) {
            EXPECT_EQ(load("s", &table), 2) << c.limit;
            EXPECT_EQ(host_heap_used(), c.limit) << c.limit;
        } else {
            EXPECT_EQ(failure("s"), "mirvex: Out of memory\n") << c.limit;
        }
    }
}

}  // namespace

namespace {

// The loader notes a rule that names a result operand (their case aside), which
// keeps the results' code resident; a format, or any other operand, does not.
TEST_F(RuleTable, NotesTheOperandsThatOnlyResultsGive) {
    struct operand_case {
        const char* value;
        bool names_one;
        bool names_a_form;  // of data and answers, whose code is kept apart
    };
    const operand_case cases[] = {
        {"\"x\",cf", true, false},         {"\"x\",CF", true, false},        {"\"x\",zF", true, false},
        {"\"x\",error", true, false},      {"\"x\",ERROR", true, false},     {"\"x\", Error ", true, false},
        {"\"x\",al,zf", true, false},      {"\"x\",cx", false, false},       {"\"x\",ch", false, false},
        {"\"x\",zx", false, false},        {"\"x\",cfx", false, false},      {"\"x\",errors", false, false},
        {"\"x\",erro", false, false},      {"\"x\",\"cf\"", false, false},  {"\"cf\"", false, false},
        {"\"x\",ef", false, false},
        {"\"x\",e_dsdx_cx", true, true},   {"\"x\",t_dxcx", true, true},     {"\"x\",b_dta+15", true, true},
        {"\"x\",w_esbx", true, true},      {"\"x\",DTA+1E", true, true},     {"\"x\",failure", true, true},
        {"\"x\",esdi+2c", true, true},     {"\"x\",y_al", true, true},       {"\"x\",cf,l_al", true, true},
        {"\"x\",a_dsdx", false, false},    {"\"x\",d_dsdx", false, false},   {"\"x\",f_dsdx", false, false},
        {"\"x\",dsdx", false, false},      {"\"x\",e_dsdx", false, false},   {"\"x\",fail", false, false},
        {"\"x\",\"dta+1e\"", false, false},
    };
    int n = 0;
    for (const operand_case& c : cases) {
        fresh_machine("case" + std::to_string(n++));
        write_profile(std::string("[t]\n21=") + c.value + "\n");
        rules_name_result_operands = false;
        rules_name_data_forms = false;
        rule* table = nullptr;
        ASSERT_EQ(load("t", &table), 1) << c.value;
        EXPECT_EQ(rules_name_result_operands, c.names_one) << c.value;
        EXPECT_EQ(rules_name_data_forms, c.names_a_form) << c.value;
    }
    rules_name_data_forms = false;
    rules_name_result_operands = false;
}

}  // namespace
