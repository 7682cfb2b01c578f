// The profile reader: file syntax, listings and lookups, the kept-open file with its
// read position, and the search in "." and along PATH.
#include "config/profile_reader.h"
#include "fixtures/config/config_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Puts small profiles on a simulated disk, reads them back through profile_read and checks the
// result, the bytes behind the destination and the number of file opens. Two helpers of the
// fixture cover the two uses: one looks up a key, the other lists a section's keys by passing a
// null key. The reader keeps its file and its read position between calls, so the order of the
// calls in a test is part of what it checks.
constexpr char profile[] = "mirvex.ini";

class ProfileReader : public config_test {
protected:
    struct lookup_result {
        std::string value;
        int16_t length;
    };

    // The buffer is larger than the size passed on and filled with #, so a byte written past the
    // destination shows. With size 0 not even an ending NUL is written, and the value comes back
    // empty without a look at the buffer.
    static lookup_result lookup(const char* section, const char* key, const char* default_text = "<none>",
                                int16_t size = 256, const char* file_name = profile) {
        char buffer[300];
        std::memset(buffer, '#', sizeof buffer);
        int16_t length = profile_read(section, key, default_text, buffer, size, file_name);
        for (size_t i = size > 0 ? size : 0; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << "written beyond the destination at " << i;
        }
        return {size > 0 ? std::string(buffer) : std::string(), length};
    }

    static std::string value_of(const char* section, const char* key) { return lookup(section, key).value; }

    // The key list split into its entries; checks that it ends with the extra NUL
    // at the returned total and that nothing was written beyond `size`.
    static std::vector<std::string> listing(const char* section, int16_t size = 1024) {
        std::vector<char> buffer(static_cast<size_t>(size) + 64, '#');
        int16_t total = profile_read(section, nullptr, "", buffer.data(), size, profile);
        for (size_t i = size > 0 ? size : 0; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], '#') << "written beyond the destination at " << i;
        }
        std::vector<std::string> keys;
        if (size <= 0) return keys;
        size_t at = 0;
        while (buffer[at] != '\0') {
            keys.emplace_back(buffer.data() + at);
            at += keys.back().size() + 1;
        }
        // For ab and c the buffer holds ab, NUL, c, NUL, NUL: the total is 5, the index of the
        // final NUL, which is not counted.
        EXPECT_EQ(static_cast<size_t>(total), at);
        return keys;
    }
};

using keys = std::vector<std::string>;

TEST_F(ProfileReader, CompareNocaseFoldsOnlyTheLettersAToZ) {
    struct comparison {
        const char* a;
        const char* b;
        int16_t result;
    };
    // The result is the difference of the first two bytes that differ, after capitals become small
    // letters: abc against ab gives 99, for c against the ending NUL. 80h against a gives -128 -
    // 97 = -225, which needs more than 8 bits.
    const comparison cases[] = {
        {"", "", 0},
        {"Section", "sECTION", 0},
        {"mirvex.INI", "MIRVEX.ini", 0},
        {"a", "b", -1},
        {"b", "A", 1},
        {"abc", "ab", 'c'},
        {"ab", "ABC", -'c'},
        {"@", "`", '@' - '`'},       // just outside the letters: not folded
        {"[", "{", '[' - '{'},
        {"\xC4", "\xE4", -60 - -28},  // bytes above 7Fh are not folded
        {"\x80", "a", -128 - 'a'},  // and count as signed 8-bit values
        {"z", "\xFF", 'z' + 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_nocase(c.a, c.b), c.result) << "[" << c.a << "] [" << c.b << "]";
    }
}

// A key ends at the first equals sign, so eq keeps the others in its value. A comment starts at
// the first semicolon even between quotes, which cuts the value of semi. A line without an equals
// sign is a key with an empty value.
TEST_F(ProfileReader, KeyLinesGiveTrimmedKeysAndValues) {
    write_profile(
        "[s]\n"
        "   plain = value one   ; comment\n"
        "\tTabbed\t=\tx\t\n"
        "eq=a=b==c\n"
        "no equals sign\n"
        "empty=\n"
        "inner key = 1\n"
        "semi=\"a;b\"\n"
        "=hidden\n"
        "; only a comment\n"
        "   \t \n");
    // The line =hidden has an empty key, which cannot be listed: an empty entry marks the end of
    // the list.
    EXPECT_EQ(listing("s"), (keys{"plain", "Tabbed", "eq", "no equals sign", "empty", "inner key", "semi"}));

    struct expected_lookup {
        const char* key;
        const char* value;
    };
    const expected_lookup cases[] = {
        {"plain", "value one"},    {"TABBED", "x"},      {"eq", "a=b==c"},
        {"no equals sign", ""},    {"empty", ""},        {"Inner Key", "1"},
        {"semi", "\"a"},           {"innerkey", "<none>"}, {"", "hidden"},  // never listed, yet found
    };
    for (const auto& c : cases) {
        lookup_result r = lookup("s", c.key);
        EXPECT_EQ(r.value, c.value) << c.key;
        EXPECT_EQ(r.length, static_cast<int16_t>(std::strlen(c.value))) << c.key;
    }
}

TEST_F(ProfileReader, SectionHeadersNameSectionsAsWritten) {
    // A header needs no closing bracket, text behind the bracket is ignored, and blanks inside the
    // brackets belong to the name.
    write_profile(
        "top=0\n"
        "[ Spaced ]\nk=spaced\n"
        "[open\nk=open\n"
        "[closed] k=ignored\nk=closed\n"
        "[UPPER]\nk=upper\n"
        "[]\nk=empty name\n"
        "[twice]\nx=1\n[other]\ny=2\n[TWICE]\nz=3\n"
        "[\xC4]\nk=c4\n");
    struct expected_lookup {
        const char* section;
        const char* value;
    };
    const expected_lookup cases[] = {
        {" Spaced ", "spaced"}, {"Spaced", "<none>"}, {"open", "open"}, {"closed", "closed"},
        {"upper", "upper"},     {"", "empty name"},   {"\xC4", "c4"},   {"\xE4", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of(c.section, "k"), c.value) << "[" << c.section << "]";
    // Lines above the first header and lines under [] both belong to the section with the empty
    // name.
    EXPECT_EQ(listing(""), (keys{"top", "k"}));
    EXPECT_EQ(listing("twice"), (keys{"x", "z"}));
    EXPECT_EQ(listing("missing"), keys{});
}

TEST_F(ProfileReader, LineEndsNulCtrlZAndHighBytes) {
    // The s suffix makes a std::string that keeps the embedded NULs; a plain literal would end at
    // the first one. A NUL hides the rest of its line, and Ctrl-Z ends the file.
    write_profile(
        "a=1\r\nb=2\rc=3\fd=4\ve=5\n"
        "f=x\0hidden=1\ng=7\n"
        "\0h=8\n"
        "i=\x80\xFF\n"
        "\xC4\xE4=high key\n"
        "z=before\x1A"
        "zz=after\n[late]\nk=1\n"s);
    EXPECT_EQ(listing(""), (keys{"a", "b", "c", "d", "e", "f", "g", "i", "\xC4\xE4", "z"}));
    EXPECT_EQ(value_of("", "a"), "1");
    EXPECT_EQ(value_of("", "e"), "5");
    EXPECT_EQ(value_of("", "f"), "x");
    EXPECT_EQ(value_of("", "g"), "7");
    EXPECT_EQ(value_of("", "i"), "\x80\xFF");
    EXPECT_EQ(value_of("", "\xC4\xE4"), "high key");
    EXPECT_EQ(value_of("", "\xE4\xE4"), "<none>");
    EXPECT_EQ(value_of("", "z"), "before");
    EXPECT_EQ(value_of("", "zz"), "<none>");
    EXPECT_EQ(listing("late"), keys{});
}

TEST_F(ProfileReader, LongLinesKeepTheirFirst191Characters) {
    std::string text;
    const int lengths[] = {190, 191, 192, 200};
    for (int length : lengths) {
        // The key and the equals sign take 5 characters, so the whole line has the given length.
        // At 200 the value keeps 191 - 5 = 186 characters, and the rest must not be read as a line
        // of its own.
        text += "k" + std::to_string(length) + "=" + std::string(length - 5, 'v') + "\n";
        text += "n" + std::to_string(length) + "=next\n";
    }
    text += "[" + std::string(195, 'S') + "]\nk=long section\n";
    write_profile(text);
    for (int length : lengths) {
        std::string n = std::to_string(length);
        EXPECT_EQ(value_of("", ("k" + n).c_str()), std::string(std::min(length, 191) - 5, 'v')) << length;
        EXPECT_EQ(value_of("", ("n" + n).c_str()), "next") << length;
    }
    // The cut line holds the opening bracket and 190 letters, so the name is 190 letters long and
    // a search for all 195 finds nothing.
    EXPECT_EQ(value_of(std::string(190, 'S').c_str(), "k"), "long section");
    EXPECT_EQ(value_of(std::string(195, 'S').c_str(), "k"), "<none>");
}

TEST_F(ProfileReader, ListingLeavesOutKeysThatDoNotFit) {
    write_profile("[s]\nlongkey=1\nab=2\nc=3\n");
    struct sized_listing {
        int16_t size;
        keys expected;
    };
    // A key needs its length, a NUL and one more byte for the final NUL. Size 8 is one short for
    // longkey, but ab and c take 3 + 2 + 1 = 6; size 3 has room only for c.
    const sized_listing cases[] = {
        {1024, {"longkey", "ab", "c"}},
        {9, {"longkey"}},   // 7 + NUL + final NUL: nothing else fits after it
        {8, {"ab", "c"}},   // too small for the long key; the shorter ones go on
        {4, {"ab"}},
        {3, {"c"}},
        {1, {}},
        {0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(listing("s", c.size), c.expected) << "size " << c.size;
}

TEST_F(ProfileReader, LookupCutsToTheDestinationSize) {
    write_profile("k=abc   def\n");
    struct sized_lookup {
        const char* key;
        int16_t size;
        const char* value;
    };
    const sized_lookup cases[] = {
        {"k", 256, "abc   def"},
        {"k", 5, "abc"},  // cut to "abc ", then the trailing blank goes
        {"k", 1, ""},
        {"missing", 256, "<none>"},
        {"missing", 4, "<no"},
        {"missing", 1, ""},
    };
    for (const auto& c : cases) {
        lookup_result r = lookup("", c.key, "<none>", c.size);
        EXPECT_EQ(r.value, c.value) << c.key << " size " << c.size;
        EXPECT_EQ(r.length, static_cast<int16_t>(std::strlen(c.value))) << c.key << " size " << c.size;
    }
    EXPECT_EQ(lookup("", "k", "<none>", 0).length, 0);
}

// A listing followed by lookups of its keys in listing order: one open, and each
// lookup goes on after the line of the previous match.
TEST_F(ProfileReader, ListedKeysLookedUpInOrderYieldEachOccurrence) {
    write_profile("[s]\nk=first\nother=o\n[t]\nk=elsewhere\n[s]\nK=second\n");
    // The listing reads to the end of the file, so the first lookup wraps to the top. Without the
    // remembered position the lookup of K would find the first k again, since case does not count.
    EXPECT_EQ(listing("s"), (keys{"k", "other", "K"}));
    EXPECT_EQ(value_of("s", "k"), "first");
    EXPECT_EQ(value_of("s", "other"), "o");
    EXPECT_EQ(value_of("s", "K"), "second");
    EXPECT_EQ(value_of("s", "k"), "first");  // from after the second, around the end
    EXPECT_EQ(host_open_count(), 1);
}

TEST_F(ProfileReader, LookupGoesOnFromThePreviousMatchAndWrapsOnce) {
    write_profile("k=top\n[a]\nk=1\n[b]\nk=2\n[a]\nk=3\nj=4\n");
    // After k=1 the search goes on behind that line and reaches k=3 in the second [a]; the third
    // search passes the end and starts again at the top.
    EXPECT_EQ(value_of("a", "k"), "1");
    EXPECT_EQ(value_of("a", "k"), "3");
    EXPECT_EQ(value_of("a", "k"), "1");
    EXPECT_EQ(value_of("", "k"), "top");  // the wrap starts outside any section
    EXPECT_EQ(value_of("b", "k"), "2");
    EXPECT_EQ(value_of("a", "j"), "4");  // the section goes on past the last match
    EXPECT_EQ(host_open_count(), 1);
}

TEST_F(ProfileReader, MissingKeyAndListingLeaveThePositionAtTheEnd) {
    write_profile("k=1\nk=2\n");
    EXPECT_EQ(value_of("", "k"), "1");
    EXPECT_EQ(value_of("", "missing"), "<none>");
    EXPECT_EQ(value_of("", "k"), "1");  // not 2: the miss read to the end
    // The listing comes while the position is behind k=1 and moves it to the end; the lookups
    // after it therefore begin with 1 and not 2.
    EXPECT_EQ(listing(""), (keys{"k", "k"}));
    EXPECT_EQ(value_of("", "k"), "1");
    EXPECT_EQ(value_of("", "k"), "2");
}

TEST_F(ProfileReader, KeepsTheFileOpenWhileTheNameMatches) {
    write_profile("k=main\n");
    host_write_file("C:\\OTHER.INI", "k=other\n");
    struct call {
        const char* file_name;
        const char* value;
        int opens;
    };
    // One file is kept at a time: going to other.ini gives up mirvex.ini, so the return to it
    // costs a third open. A change of case in the name costs none.
    const call calls[] = {
        {"mirvex.ini", "main", 1}, {"MIRVEX.INI", "main", 1}, {"Mirvex.Ini", "main", 1},
        {"other.ini", "other", 2}, {"mirvex.ini", "main", 3},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(lookup("", "k", "<none>", 256, c.file_name).value, c.value) << c.file_name;
        EXPECT_EQ(host_open_count(), c.opens) << c.file_name;
    }
    close_profile();
    close_profile();  // nothing open: nothing to do
    write_profile("k=changed\n");
    EXPECT_EQ(value_of("", "k"), "changed");
    EXPECT_EQ(host_open_count(), 4);
}

TEST_F(ProfileReader, MissingProfileReadsAsEmptyAndIsSearchedEveryCall) {
    EXPECT_EQ(listing("s"), keys{});
    lookup_result r = lookup("s", "k", "dflt");
    EXPECT_EQ(r.value, "dflt");
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(host_open_count(), 2);  // PATH unset: "." only, once per call
    write_profile("[s]\nk=v\n");
    EXPECT_EQ(value_of("s", "k"), "v");
}

TEST_F(ProfileReader, FileNameLongerThanTheCacheIsSearchedEveryCall) {
    std::string name(200, 'n');
    host_write_file(("C:\\" + name.substr(0, 189)).c_str(), "k=v\n");  // ".\" + 189 = 191
    // Both lookups open the file, because a name too long to be kept cannot match on the next
    // call.
    EXPECT_EQ(lookup("", "k", "<none>", 256, name.c_str()).value, "v");
    EXPECT_EQ(lookup("", "k", "<none>", 256, name.c_str()).value, "v");
    EXPECT_EQ(host_open_count(), 2);
}

std::string path_of_directories(int count) {
    std::string path;
    for (int i = 1; i <= count; ++i) path += "C:\\D" + std::to_string(i) + ";";
    return path;
}

TEST_F(ProfileReader, SearchesTheCurrentDirectoryThenPath) {
    const std::string long_directory = "C:\\" + std::string(182, 'p');  // 185 characters
    // The 1015 characters of filler and the 8 of ;C:\LONG make 1023, where PATH is cut in the
    // middle of C:\LONGDIR.
    const std::string filler = "C:\\" + std::string(1012, 'p');        // ";C:\LONG" ends at 1023
    struct search_case {
        const char* name;
        const char* path;           // PATH, nullptr: unset
        std::string profile_at;     // where the profile is written
        const char* failing_open;   // a path whose opens fail, nullptr: none
        const char* file_name;
        bool found;
        int opens;
    };
    // The opens count the current directory first and then each PATH element tried. After a
    // backslash, a slash or a colon no backslash is added: the failing opens are the doubled
    // forms, and D:\MIRVEX.INI would miss the profile in D:\WORK.
    const search_case cases[] = {
        {"unset PATH tries only .", nullptr, "C:\\CFG\\MIRVEX.INI", nullptr, profile, false, 1},
        {"PATH directory", "C:\\CFG", "C:\\CFG\\MIRVEX.INI", nullptr, profile, true, 2},
        {"empty elements skipped", ";C:\\A;;C:\\B;", "C:\\B\\MIRVEX.INI", nullptr, profile, true, 3},
        {"backslash at the end", "C:\\CFG\\", "C:\\CFG\\MIRVEX.INI", "C:\\CFG\\\\MIRVEX.INI", profile, true, 2},
        {"slash at the end", "C:/CFG/", "C:\\CFG\\MIRVEX.INI", "C:/CFG/\\MIRVEX.INI", profile, true, 2},
        {"drive and colon", "D:", "D:\\WORK\\MIRVEX.INI", nullptr, profile, true, 2},
        {"path cut to 191", long_directory.c_str(), long_directory + "\\MIRVE", nullptr, profile, true, 2},
        {"name with a directory", nullptr, "C:\\WORK\\SUB\\MIRVEX.INI", nullptr, "SUB\\mirvex.ini", true, 1},
    };
    for (const auto& c : cases) {
        fresh_machine(std::string("_") + std::to_string(&c - cases));
        host_set_current_directory("C:\\WORK");
        if (c.path != nullptr) host_set_environment("PATH", c.path);
        host_fail_opens_of(c.failing_open);
        host_write_file(c.profile_at.c_str(), "k=found\n");
        EXPECT_EQ(lookup("", "k", "<none>", 256, c.file_name).value, c.found ? "found" : "<none>") << c.name;
        EXPECT_EQ(host_open_count(), c.opens) << c.name;
    }

    fresh_machine("_current_first");
    host_set_environment("PATH", "C:\\CFG");
    write_profile("k=current\n");
    host_write_file("C:\\CFG\\MIRVEX.INI", "k=path\n");
    EXPECT_EQ(value_of("", "k"), "current");
    EXPECT_EQ(host_open_count(), 1);

    const std::string cut_path = filler + ";C:\\LONGDIR";
    const char* cut_at[] = {"C:\\LONG\\MIRVEX.INI", "C:\\LONGDIR\\MIRVEX.INI"};
    for (const char* at : cut_at) {
        fresh_machine(std::string("_cut_") + (at == cut_at[0] ? "short" : "whole"));
        host_set_environment("PATH", cut_path.c_str());
        host_write_file(at, "k=found\n");
        // The profile is found in C:\LONG, a directory PATH does not name, and not in C:\LONGDIR,
        // which it does.
        EXPECT_EQ(value_of("", "k"), at == cut_at[0] ? "found" : "<none>") << "PATH cut, profile in " << at;
    }
}

TEST_F(ProfileReader, TriesAt127DirectoriesInAll) {
    const char* placed_in[] = {"C:\\D126\\MIRVEX.INI", "C:\\D127\\MIRVEX.INI"};
    for (const char* at : placed_in) {
        fresh_machine(at == placed_in[0] ? "_126" : "_127");
        // The 130 elements take 932 characters, below the 1023 at which PATH is cut, so the limit
        // met here is the one on the number of directories.
        host_set_environment("PATH", path_of_directories(130).c_str());
        host_write_file(at, "k=found\n");
        EXPECT_EQ(value_of("", "k"), at == placed_in[0] ? "found" : "<none>") << at;
        // The current directory and D1 to D126 make 127 opens; D126 is found by the last of them
        // and D127 is not tried.
        EXPECT_EQ(host_open_count(), 127) << at;
    }
}

}  // namespace
