// The profile checker: a profile with one of each mistake a profile author makes
// gets a line for each, at its line; the shipped and the example profile get none.
#include "run/profile_check.h"

#include "scratch_machine.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines, CR LF after each, as a DOS editor writes them.
std::string dos_lines(const std::vector<std::string>& lines) {
    std::string bytes;
    // The line at index k becomes line k + 1 of the profile: the 3D entry, at index 7, is reported
    // as T.INI:8.
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Joins the findings in the order check_profile returns them, so an expected text fixes their
// order as well as their words; a profile without findings gives an empty string. The reset keeps
// one profile's check from reaching the next.
std::string checked(const std::string& bytes) {
    reset_test_machine();
    std::string out;
    for (const check_finding& f : check_profile(bytes)) out += finding_line("T.INI", f) + "\n";
    return out;
}

std::string source_file(const std::string& path) {
    // Binary mode keeps the line ends as stored. A file that can't be opened gives an empty string
    // and no error, so the caller has to test for that.
    std::ifstream in(std::string(MIRVEX_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProfileCheck, OneOfEachMistakeGetsALineAtItsLine) {
    // Lengths are counted after the escapes are read: entry 44 has 130 x and one newline, 131
    // characters. Entry 45 is measured as a line: 4 characters up to the quote, 200 y and the
    // closing quote make 205.
    std::vector<std::string> lines = {
        "[mirvex]",
        "fold=maybe",
        "colour=on",
        "[mirvex.default]",
        "21=dos",
        "10=vidoe",
        "[dos]",
        "3D=\"open %s\\n\",dsxx",
        "3E=\"close h=%u\\n\",bx,cx",
        "3F=\"read %u %u\\n\",bx",
        "40=\"write %s\\n\",bx",
        "41=\"delete %X\\n\",dsdx",
        "42=\"seek %u\\n\",cf",
        "4C=\"exit %u\\n\",al",
        "4C00=\"exit 0\\n\"",
        "ZZ=\"bad\\n\"",
        "43=\"attr %s\\n,dsdx",
        "44=\"" + std::string(130, 'x') + "\\n\"",
        "45=\"" + std::string(200, 'y') + "\"",
        "[dos.result]",
        "!3D=\" = error %u %s\\n\",ax,error",
        "50=\" = ok\\n\"",
        "[unused]",
        "00=\"nothing\\n\"",
    };
    EXPECT_EQ(checked(dos_lines(lines)),
              "T.INI:2: Bad entry fold=maybe found in section [mirvex] in mirvex.ini\n"
              "T.INI:3: [mirvex] has no option colour\n"
              "T.INI:6: there is no section [vidoe]\n"
              "T.INI:8: entry 3D: no operand is named dsxx (it reads as 0)\n"
              "T.INI:9: entry 3E: the format takes 1 operand, the entry gives 2\n"
              "T.INI:10: entry 3F: the format takes 2 operands, the entry gives 1\n"
              "T.INI:11: entry 40: %s given bx, which is no text\n"
              "T.INI:12: entry 41: a number's conversion given dsdx, a text\n"
              "T.INI:13: entry 42: cf has a value only in a result section\n"
              "T.INI:15: entry 4C00 is never used: 4C (line 14) fits its calls first\n"
              "T.INI:16: Bad entry ZZ in section [dos] in mirvex.ini\n"
              "T.INI:17: Bad parameter for entry 43 in section [dos] in mirvex.ini\n"
              "T.INI:18: entry 44: the format has 131 characters, the monitor keeps 127\n"
              "T.INI:19: the line has 205 characters, the monitor reads 191\n"
              "T.INI:19: Bad parameter for entry 45 in section [dos] in mirvex.ini\n"
              "T.INI:22: result entry 50 is never shown: no entry of [dos] logs its calls\n"
              "T.INI:23: note: no setup names section [unused]\n");
}

// Both options of [mirvex] are known; a bad value of either is found at its line.
TEST(ProfileCheck, TheOptionsFoldAndLogAreKnown) {
    // A faultless rest of a profile, so that a finding can come only from the options put before
    // it.
    const std::string setup = "[mirvex.default]\r\n21=dos\r\n[dos]\r\n4C=\"exit %u\\n\",al\r\n";
    EXPECT_EQ(checked("[mirvex]\r\nfold=on\r\nlog=reopen\r\n" + setup), "");
    EXPECT_EQ(checked("[mirvex]\r\nlog=Keep\r\n" + setup), "");
    EXPECT_EQ(checked("[mirvex]\r\nfold=on\r\nlog=often\r\n" + setup),
              "T.INI:3: Bad entry log=often found in section [mirvex] in mirvex.ini\n");
}

TEST(ProfileCheck, TheShippedAndTheExampleProfileGetNoFinding) {
    for (const char* path : {"profiles/MIRVEX.INI", "examples/mirvex.ini"}) {
        std::string bytes = source_file(path);
        // Stops here on an unreadable file; otherwise an empty profile would be checked in its
        // place.
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_EQ(checked(bytes), "") << path;
    }
}

// One profile and the findings it should get, each ended by a newline; an empty expected text
// means none.
struct check_case {
    const char* what;
    std::vector<std::string> lines;
    std::string expected;
};

std::vector<std::string> with_setup(std::vector<std::string> rules) {
    std::vector<std::string> lines = {"[mirvex.default]", "21=dos", "[dos]"};
    lines.insert(lines.end(), rules.begin(), rules.end());
    return lines;
}

std::vector<std::string> many_keys(int count) {
    std::vector<std::string> lines = {"[mirvex.default]", "21=dos", "[dos]"};
    char key[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, "%04X", i);
        lines.push_back(std::string(key) + "=\"x\\n\"");
    }
    return lines;
}

// The checker goes on after a faulty entry and reports the later ones too, whereas load_rule_table
// ends the program at the first.
TEST(ProfileCheck, EachFindingOfATable) {
    std::vector<std::string> nine_entries = {"[mirvex.default]"};
    // Keys 20 to 28, one more than the eight entries a setup may have; the finding is placed at
    // the section's own line.
    for (int i = 0; i < 9; ++i) nine_entries.push_back("2" + std::to_string(i) + "=dos");
    nine_entries.push_back("[dos]");
    nine_entries.push_back("\?\?=\"x\\n\"");
    // A '!' rule fits failed calls alone. Behind a plain rule of the same key it is never reached;
    // in front of one it leaves the successful calls to the plain rule, so only the first order
    // gets a finding. For a format without its quote the message depends on a comma: 3D=open has
    // none and ends in "in file mirvex.ini", 3E=close,bx in "in mirvex.ini".
    const check_case cases[] = {
        {"every operand form the language has",
         with_setup({"\?\?=\"%u %u %s %s %s %s %s\\n\",flags,indos,in_dos,a_dsdx,h_ESDI,\"lit\",DSDX"}), ""},
        {"the forms of data and answers",
         with_setup({"\?\?=\"%s %u %u %s %s %s %s\\n\",e_dsdx_cx,b_dsdx,w_esdi+2,t_dsdx,dta+1E,t_cxdx,l_dl"}), ""},
        {"failure describes a return", with_setup({"\?\?=\"%s\\n\",failure"}),
         "T.INI:4: entry \?\?: failure has a value only in a result section\n"},
        {"a form's prefix is lower case", with_setup({"\?\?=\"%s\\n\",A_dsdx"}),
         "T.INI:4: entry \?\?: no operand is named A_dsdx (it reads as 0)\n"},
        {"an empty rule section", {"[mirvex.default]", "21=dos", "[dos]", "; nothing"},
         "T.INI:2: Section [dos] is empty or file mirvex.ini not found\n"},
        {"more than eight setup entries", nine_entries,
         "T.INI:1: To many entries found in section [mirvex.default] in mirvex.ini\n"},
        {"a setup key that is no number", {"[mirvex.default]", "ZZ=dos", "[dos]", "\?\?=\"x\\n\""},
         "T.INI:2: Bad entry ZZ found in section [mirvex.default] in mirvex.ini\n"},
        {"every fault of a section", with_setup({"X1=\"a\\n\"", "00=\"b\\n\"", "X2=\"c\\n\""}),
         "T.INI:4: Bad entry X1 in section [dos] in mirvex.ini\n"
         "T.INI:6: Bad entry X2 in section [dos] in mirvex.ini\n"},
        {"a format without its quote",
         with_setup({"3D=open", "3E=close,bx"}),
         "T.INI:4: Bad first parameter for entry 3D in section [dos] in file mirvex.ini\n"
         "T.INI:5: Bad first parameter for entry 3E in section [dos] in mirvex.ini\n"},
        {"a key of more than eight pairs", with_setup({"000102030405060708=\"x\\n\""}),
         "T.INI:4: entry 000102030405060708: only the first eight pairs count\n"},
        {"a plain result rule hides a '!' one after it",
         {"[mirvex.default]", "21=dos", "[dos]", "3D=\"open\"", "[dos.result]", "3D=\" ok\\n\"", "!3D=\" failed\\n\""},
         "T.INI:7: entry !3D is never used: 3D (line 6) fits its calls first\n"},
        {"a '!' result rule hides no plain one",
         {"[mirvex.default]", "21=dos", "[dos]", "3D=\"open\"", "[dos.result]", "!3D=\" failed\\n\"", "3D=\" ok\\n\""},
         ""},
        {"a result for calls that only a rule logging nothing fits",
         {"[mirvex.default]", "21=dos", "[dos]", "3D=\"\"", "\?\?=\"call\\n\"", "[dos.result]", "3D=\" ok\\n\""}, ""},
        {"[default] serves the setups that are numbers", {"[default]", "\?\?=\"%02X\\n\",intno"}, ""},
        {"keys past the loader's list", many_keys(205),
         "T.INI:208: entry 00CC is never loaded: the keys before it fill the 1024-byte list\n"},
    };
    // EXPECT, not ASSERT, so one failing case doesn't hide those after it; what names the case in
    // the report.
    for (const check_case& c : cases) EXPECT_EQ(checked(dos_lines(c.lines)), c.expected) << c.what;
}

}  // namespace
