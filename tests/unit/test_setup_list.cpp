// The setup list: hexadecimal keys, rule section names, the eight-entry limit,
// exact heap use and the messages that end the program.
#include "config/setup_list.h"

#include "config/rule_table.h"
#include "fixtures/config/config_fixture.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives load_setup_list over small profiles and compares what it leaves: the count, the list with
// its terminator, the heap taken and the message when it ends the program. SetupList offers two
// ways in: load for sections that must come back, failure for those that must exit with status 1.
// The profile is written before the load, and the heap figure is read first where earlier lists
// are still allocated.
constexpr char profile[] = "mirvex.ini";

class SetupList : public config_test {
protected:
    // Loads a section that should load; an exit shows as a failure of the test.
    static int16_t load(const char* section, setup_entry** list) {
        // Stays -1 if the loader ends the program, so that a caller expecting 0 for an empty
        // section still sees a difference.
        int16_t count = -1;
        std::string error;
        int status = exit_status([&] { count = load_setup_list(profile, section, list); }, &error);
        EXPECT_EQ(status, -1) << section << " ended the program: " << error;
        return count;
    }

    // Loads a section that is expected to fail; returns the message written.
    static std::string failure(const char* section) {
        std::string error;
        setup_entry* list = nullptr;
        int status = exit_status([&] { load_setup_list(profile, section, &list); }, &error);
        EXPECT_EQ(status, 1) << section;
        // The pointer is to stay as the caller set it, even where the loader had allocated the
        // list before it met the fault.
        EXPECT_EQ(list, nullptr) << section;
        return error;
    }
};

TEST_F(SetupList, ReadsKeysAsHexadecimalNumbers) {
    struct number_case {
        const char* key;
        int16_t number;
    };
    // Digits are read up to the first character that is not hexadecimal, and the low 16 bits are
    // kept as a signed number: 12345h becomes 2345h, FFFFh becomes -1 and 8000h becomes -32768.
    const number_case cases[] = {
        {"21", 0x21},       {"0x21", 0x21},  {"0X21", 0x21},  {"+21", 0x21},     {"21h", 0x21},
        {"21 and more", 0x21}, {"2a", 0x2A}, {"2A", 0x2A},    {"12345", 0x2345}, {"121", 0x121},
        {"0", 0},           {"FFFF", -1},    {"8000", -32768}, {"-5", -5},       {"-0x10", -16},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i) text += "[n" + std::to_string(i) + "]\n" + cases[i].key + "=rules\n";
    write_profile(text);
    for (const auto& c : cases) {
        setup_entry* list = nullptr;
        ASSERT_EQ(load(("n" + std::to_string(&c - cases)).c_str(), &list), 1) << c.key;
        EXPECT_EQ(list[0].number, c.number) << c.key;
        EXPECT_STREQ(list[0].rule_section, "rules") << c.key;
        EXPECT_EQ(list[1].number, -1) << c.key;
        // The FFFF case is a real entry with number -1, so the null name is what tells the
        // terminator from an entry.
        EXPECT_EQ(list[1].rule_section, nullptr) << c.key;
    }
}

TEST_F(SetupList, KeysWithoutANumberAreBadEntries) {
    // A sign or a 0x prefix needs a hexadecimal digit after it: 0x is refused although its 0 alone
    // would be a number.
    const char* bad_keys[] = {"h21", "x21", "0x", "0xg", "+", "-", "?"};
    std::string text;
    for (size_t i = 0; i < std::size(bad_keys); ++i) text += "[b" + std::to_string(i) + "]\n" + bad_keys[i] + "=rules\n";
    write_profile(text);
    for (size_t i = 0; i < std::size(bad_keys); ++i) {
        std::string section = "b" + std::to_string(i);
        EXPECT_EQ(failure(section.c_str()),
                  "mirvex: Bad entry " + std::string(bad_keys[i]) + " found in section [" + section + "] in mirvex.ini\n");
    }
}

TEST_F(SetupList, ValueNamesTheRuleSectionUpToTheFirstComma) {
    struct name_case {
        const char* line;  // the key line after its key
        const char* rule_section;
    };
    // Blanks before the name are dropped and those after it stay, so "dos ,x" gives "dos " with
    // its blank. Nothing before the comma, or no equals sign at all, gives default.
    const name_case cases[] = {
        {"=dos", "dos"},        {"=dos,extra,more", "dos"}, {"=dos ,x", "dos "}, {"=  \tdos", "dos"},
        {"=a b", "a b"},        {"=", "default"},           {"=   ", "default"}, {"=,dos", "default"},
        {"", "default"},        {"= , dos", "default"},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i) text += "[s" + std::to_string(i) + "]\n21" + cases[i].line + "\n";
    write_profile(text);
    const char* shared_default = nullptr;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string section = "s" + std::to_string(i);
        size_t heap_before = host_heap_used();
        setup_entry* list = nullptr;
        ASSERT_EQ(load(section.c_str(), &list), 1) << cases[i].line;
        EXPECT_STREQ(list[0].rule_section, cases[i].rule_section) << cases[i].line;
        // A copied name takes its length and the closing NUL, 4 bytes for dos; the default takes
        // none. No case writes the word default itself, so comparing the text is enough.
        size_t copied = std::string(cases[i].rule_section) == "default" ? 0 : std::strlen(cases[i].rule_section) + 1;
        EXPECT_EQ(host_heap_used() - heap_before, 2 * sizeof(setup_entry) + copied) << cases[i].line;
        if (copied == 0) {
            if (shared_default == nullptr) shared_default = list[0].rule_section;
            EXPECT_EQ(list[0].rule_section, shared_default) << "one constant text for every default";
        }
    }
}

TEST_F(SetupList, EntriesFollowTheFileOrderAndEndWithATerminator) {
    // The section comes in two pieces that differ in case, with [x] between them. The second 21
    // must get the value of its own line, not dos again.
    write_profile("[mirvex.default]\n21=dos\n10=video\n[x]\n13=elsewhere\n[MIRVEX.DEFAULT]\n21=second\nFFFF=off\n16=keys\n");
    setup_entry* list = nullptr;
    ASSERT_EQ(load("mirvex.default", &list), 5);
    struct expected_entry {
        int16_t number;
        const char* rule_section;
    };
    const expected_entry expected[] = {{0x21, "dos"}, {0x10, "video"}, {0x21, "second"}, {-1, "off"}, {0x16, "keys"}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(list[i].number, expected[i].number) << i;
        EXPECT_STREQ(list[i].rule_section, expected[i].rule_section) << i;
    }
    EXPECT_EQ(list[5].number, -1);
    EXPECT_EQ(list[5].rule_section, nullptr);
    EXPECT_EQ(host_open_count(), 1);
}

TEST_F(SetupList, TakesEightKeysAndRefusesNineBeforeLookingAtThem) {
    std::string eight = "[eight]\n";
    for (int i = 0; i < 8; ++i) eight += std::to_string(10 + i) + "=r\n";
    write_profile(eight + "[nine]\n10=r\nbad=r\n12=r\n13=r\n14=r\n15=r\n16=r\n17=r\nzz=r\n");
    setup_entry* list = nullptr;
    ASSERT_EQ(load("eight", &list), 8);
    EXPECT_EQ(list[7].number, 0x17);
    EXPECT_EQ(list[8].number, -1);
    size_t heap_before = host_heap_used();
    // The ninth key, zz, holds no number, yet the message is about the count, and no heap has been
    // taken by then.
    EXPECT_EQ(failure("nine"), "mirvex: To many entries found in section [nine] in mirvex.ini\n");
    EXPECT_EQ(host_heap_used(), heap_before);
}

// The key xms (letters in any case) names the XMS driver's rules: its entry comes
// last and is not one of the eight; a setup without INT 2Fh gets an INT 2Fh entry
// of no rules before it, where programs ask for the driver's address.
TEST_F(SetupList, TheXmsKeyComesLastAndBringsInt2FhWithIt) {
    std::string eight_with_2f = "[nine]\nXMS=driver\n2F=mux\n";
    std::string eight_without = "[full]\nxms=driver\n";
    for (int i = 0; i < 7; ++i) eight_with_2f += std::to_string(10 + i) + "=r\n";
    for (int i = 0; i < 8; ++i) eight_without += std::to_string(10 + i) + "=r\n";
    write_profile("[with]\nXms=driver\n2F=mux\n21=dos\n[without]\n21=dos\nxms=driver\n" + eight_with_2f +
                  eight_without);
    struct expected_entry {
        int16_t number;
        const char* rule_section;
    };
    const struct {
        const char* section;
        std::vector<expected_entry> entries;
    } cases[] = {
        {"with", {{0x2F, "mux"}, {0x21, "dos"}, {xms_setup_number, "driver"}}},
        {"without", {{0x21, "dos"}, {0x2F, no_rule_section}, {xms_setup_number, "driver"}}},
    };
    for (const auto& c : cases) {
        setup_entry* list = nullptr;
        ASSERT_EQ(load(c.section, &list), static_cast<int16_t>(c.entries.size())) << c.section;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(list[i].number, c.entries[i].number) << c.section << " " << i;
            EXPECT_STREQ(list[i].rule_section, c.entries[i].rule_section) << c.section << " " << i;
        }
        EXPECT_EQ(list[c.entries.size()].number, -1) << c.section;
    }
    setup_entry* list = nullptr;
    ASSERT_EQ(load("nine", &list), 9);
    EXPECT_EQ(list[8].number, xms_setup_number);
    EXPECT_EQ(failure("full"), "mirvex: To many entries found in section [full] in mirvex.ini\n");
}

TEST_F(SetupList, KeysAreHandledOneAfterAnother) {
    // The bad key comes after a negative one: it is still examined, and the keys
    // before it have been looked up and their names copied.
    write_profile("[s]\nFFFF=first\n21=second\nzz=third\n");
    EXPECT_EQ(failure("s"), "mirvex: Bad entry zz found in section [s] in mirvex.ini\n");
    // Three keys and the terminator make four entries; the two names add 6 and 7 bytes, their NULs
    // included.
    EXPECT_EQ(host_heap_used(), 4 * sizeof(setup_entry) + sizeof "first" + sizeof "second");
}

TEST_F(SetupList, EmptySectionMissingSectionAndMissingFileYieldZero) {
    setup_entry untouched{7, "mine"};
    // Points at a local entry so that a list pointer written for a count of 0 would show.
    setup_entry* list = &untouched;
    EXPECT_EQ(load("s", &list), 0);  // no profile at all
    write_profile("[s]\n; no keys\n[t]\n=no key\n");
    EXPECT_EQ(load("s", &list), 0);
    EXPECT_EQ(load("t", &list), 0);
    EXPECT_EQ(load("missing", &list), 0);
    EXPECT_EQ(list, &untouched);
    EXPECT_EQ(host_heap_used(), 0u);
    EXPECT_EQ(host_standard_error(), "");
}

TEST_F(SetupList, ReportsOutOfMemoryForTheListAndForEachName) {
    const size_t block = 4 * sizeof(setup_entry);
    struct limit_case {
        size_t limit;
        bool loads;
    };
    // ab and cd take 3 bytes each with their NULs. With block + 3 the first name fits and the
    // second does not, block + 5 is one byte short, and block + 6 holds both.
    const limit_case cases[] = {
        {0, false}, {block - 1, false}, {block, false}, {block + 3, false}, {block + 5, false}, {block + 6, true},
    };
    for (const auto& c : cases) {
        // A new machine for each limit, so that heap use counts from zero again.
        fresh_machine("_" + std::to_string(c.limit));
        write_profile("[s]\n21=ab\n22=cd\n23=\n");  // the third name is the shared default
        host_set_heap_limit(c.limit);
        setup_entry* list = nullptr;
        if (c.loads) {
            EXPECT_EQ(load("s", &list), 3) << c.limit;
            EXPECT_EQ(host_heap_used(), c.limit) << c.limit;
        } else {
            EXPECT_EQ(failure("s"), "mirvex: Out of memory\n") << c.limit;
        }
    }
}

// The monitoring run's order: the setup list, then each entry's rule table, all
// read from the one open file; the close request lets the next call search anew.
TEST_F(SetupList, SetupAndRuleSectionsShareTheOpenFile) {
    write_profile(
        "[mirvex.default]\n21=dos\n10\n"
        "[dos]\n4c=\"exit %d\", al\n?\?=\"other\"\n"
        "[default]\n?\?=\"any\"\n");
    setup_entry* list = nullptr;
    ASSERT_EQ(load("mirvex.default", &list), 2);
    rule* tables[2] = {};
    for (int i = 0; i < 2; ++i) ASSERT_GE(load_rule_table(profile, list[i].rule_section, &tables[i]), 1) << i;
    EXPECT_STREQ(tables[0][0].format, "\"exit %d\"");
    EXPECT_STREQ(tables[1][0].format, "\"any\"");
    EXPECT_EQ(host_open_count(), 1);
    close_profile();
    EXPECT_EQ(load("mirvex.default", &list), 2);
    EXPECT_EQ(host_open_count(), 2);
}

}  // namespace
