// The configuration through the real MIRVEX.EXE: the setup section, the rule
// sections, the messages for every way a profile can be wrong, where mirvex.ini is
// found, and profiles as DOS editors write them. Most runs hook INT 21h with a rule
// for AH 4Ch only, so the log holds one line when TCHILD.EXE ends.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char child[] = " LOG.TXT \\T\\TCHILD.EXE exit 7";
const char old_log[] = "old log\r\n";

// Logs the child's termination call, with its exit code.
std::string exit_rules(const std::string& section, const std::string& word = "exit") {
    return "[" + section + "]\r\n4C=\"" + word + " %02X\\n\",al\r\n";
}

const std::string dos_profile = "[mirvex.default]\r\n21=dos\r\n" + exit_rules("dos");

std::string message(const std::string& text) { return dos_text("mirvex: " + text + "\n"); }

std::string hex_key(int value) {
    char key[3];
    std::snprintf(key, sizeof key, "%02X", value & 0xFF);
    return key;
}

// 341 two-character keys fill a 1024-byte key list exactly. All but the last have an
// empty format, and none of them fits AH 4Ch; the last one is the exit rule.
std::string fullest_section(const std::string& name, int keys) {
    std::string text = "[" + name + "]\r\n";
    int written = 0;
    for (int ah = 0; ah < 256 && written < keys - 1; ++ah) {
        if (ah == 0x4C) continue;
        text += hex_key(ah) + "=\"\"\r\n";
        ++written;
    }
    for (; written < keys - 1; ++written) text += "00=\"\"\r\n";  // duplicates are allowed
    return text + "4C=\"exit %02X\\n\",al\r\n";
}

// `count` rules of `value_length` characters each.
std::string section_of_long_rules(const std::string& name, int count, int value_length) {
    std::string text = "[" + name + "]\r\n";
    // Each value its own, so that no rule shares the buffer of the one before.
    for (int i = 0; i < count; ++i) text += hex_key(i) + "=\"" + hex_key(i) + std::string(value_length - 4, 'x') + "\"\r\n";
    return text;
}

// Larger than DOS's copy of the file can be (65 520 bytes): the exit rule's line
// runs across that offset, and the setup section goes on after it with an entry
// whose rule section comes last.
std::string profile_past_64_kb() {
    std::string text = "[mirvex.default]\r\n21=dos\r\n[dos]\r\n";
    const std::string comment = ";" + std::string(77, '-') + "\r\n";
    while (text.size() + comment.size() < 65510) text += comment;
    text += ";" + std::string(65510 - text.size() - 3, '-') + "\r\n";
    text += "4C=\"exit %02X\\n\",al\r\n";
    text += "[mirvex.default]\r\n60=late\r\n";
    for (int i = 0; i < 40; ++i) text += comment;
    return text + "[late]\r\n60=\"int 60\\n\"\r\n";
}

// A setup section of eight entries whose section names are as long as a line allows.
std::string setup_of_long_names() {
    std::string text = "[mirvex.default]\r\n";
    for (int i = 0; i < 8; ++i) text += hex_key(0x60 + i) + "=" + std::string(187, 'n') + std::to_string(i) + "\r\n";
    return text;
}

// The paragraphs MIRVEX.EXE asks DOS for at least: PSP, load image and minimum
// allocation. DOSBox counts the last page of the file whole.
int minimum_paragraphs(bool whole_last_page) {
    std::ifstream in(std::string(MIRVEX_DOS_DIR) + "/MIRVEX.EXE", std::ios::binary);
    unsigned char h[32] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    auto word = [&](int at) { return h[at] | h[at + 1] << 8; };
    int last_page = word(2), pages = word(4), header_paras = word(8), min_alloc = word(10);
    int image = pages * 512 - header_paras * 16 - (last_page != 0 && !whole_last_page ? 512 - last_page : 0);
    return (image + 256 + 15) / 16 + min_alloc;
}

// SQUEEZE.EXE loads the monitor into a block of its minimum and 24 paragraphs more
// (a heap of about 2.4 KB), with a 1000-byte environment that the start-up copies into
// that heap: about 1.4 KB remain for the configuration. 2000 paragraphs elsewhere are
// left free for TCHILD.EXE.
std::string squeezed(const std::string& tail) {
    int paragraphs = std::max(minimum_paragraphs(false) + 24, minimum_paragraphs(true));
    return " " + std::to_string(paragraphs) + " 2000 1000 \\MIRVEX.EXE" + tail;
}

// A run that the configuration ends: one line on standard error, status 1.
struct failing_run {
    std::string label;
    std::string tail;
    std::string profile;  // MIRVEX.INI; none when empty
    std::string error;
    bool log_existed = true;  // LOG.TXT is there with old text before the run
    std::string program = "\\MIRVEX.EXE";
};

const std::string rule_prefix = "[mirvex.default]\r\n21=r\r\n[r]\r\n4C=\"exit\"\r\n";

std::vector<failing_run> failing_runs() {
    std::vector<failing_run> runs;
    auto add = [&](const std::string& label, const std::string& profile, const std::string& error,
                   const std::string& tail = child) { runs.push_back({label, tail, profile, message(error)}); };

    // The setup loader.
    std::string nine = "[mirvex.default]\r\n";
    for (int i = 0; i < 9; ++i) nine += hex_key(0x60 + i) + "=dos\r\n";
    add("setup-nine-keys", nine + exit_rules("dos"),
        "To many entries found in section [mirvex.default] in mirvex.ini");
    add("setup-nine-keys-some-bad", "[mirvex.cfg]\r\nh21=a\r\n21=a\r\n0x=a\r\n22=a\r\n-=a\r\n23\r\n24=\r\nzz=a\r\n25=a\r\n",
        "To many entries found in section [mirvex.cfg] in mirvex.ini", " -cfg LOG.TXT \\T\\TCHILD.EXE exit 7");
    for (const char* key : {"h21", "0x", "-", "+", "0xg"}) {
        std::string label = std::string("setup-bad-key ") + key;
        runs.push_back({label, child,
                        "[mirvex.default]\r\n21=dos\r\n" + std::string(key) + "=dos\r\n" + exit_rules("dos"),
                        message(std::string("Bad entry ") + key + " found in section [mirvex.default] in mirvex.ini")});
    }
    add("setup-bad-key-after-negative", "[mirvex.default]\r\n21=dos\r\nFFFF=bad\r\nh21=dos\r\n" + exit_rules("dos"),
        "Bad entry h21 found in section [mirvex.default] in mirvex.ini");
    {
        // Its rule sections do not exist: a setup list that fitted would end in the
        // empty-section message instead.
        failing_run r{"setup-out-of-memory", squeezed(child), setup_of_long_names(), message("Out of memory")};
        r.program = "\\T\\SQUEEZE.EXE";
        runs.push_back(r);
    }

    // The rule loader: a good rule, then the bad one.
    for (const char* key : {"210", "2?", "21 09", "2g"}) {
        std::string label = std::string("rule-bad-key ") + key;
        runs.push_back({label, child, rule_prefix + key + "=\"x\"\r\n",
                        message(std::string("Bad entry ") + key + " in section [r] in mirvex.ini")});
    }
    add("rule-unquoted-word-comma", rule_prefix + "3d=word,ax\r\n", "Bad first parameter for entry 3d in section [r] in mirvex.ini");
    add("rule-comma-first", rule_prefix + "3d=,ax\r\n", "Bad first parameter for entry 3d in section [r] in mirvex.ini");
    add("rule-unquoted-word-more", rule_prefix + "3d=word,\"x\",ax\r\n",
        "Bad first parameter for entry 3d in section [r] in mirvex.ini");
    add("rule-empty-value", rule_prefix + "3d=\r\n", "Bad first parameter for entry 3d in section [r] in file mirvex.ini");
    add("rule-no-equals", rule_prefix + "3d\r\n", "Bad first parameter for entry 3d in section [r] in file mirvex.ini");
    add("rule-unquoted-word", rule_prefix + "3d=word\r\n", "Bad first parameter for entry 3d in section [r] in file mirvex.ini");
    add("rule-format-then-text", rule_prefix + "3d=\"x\" y\r\n", "Bad parameter for entry 3d in section [r] in mirvex.ini");
    add("rule-operand-then-text", rule_prefix + "3d=\"x\",\"lit\" tail\r\n",
        "Bad parameter for entry 3d in section [r] in mirvex.ini");
    add("rule-unclosed-format", rule_prefix + "3d=\"abc, ax\r\n", "Bad parameter for entry 3d in section [r] in mirvex.ini");
    add("rule-out-of-memory-buffers", "[mirvex.default]\r\n21=big\r\n" + section_of_long_rules("big", 200, 180),
        "Out of memory");
    // Five of the fullest sections fit the heap (about 8.2 KB each); the sixth table does not.
    add("rule-out-of-memory-table",
        "[mirvex.default]\r\n21=one\r\n60=two\r\n61=three\r\n62=four\r\n63=five\r\n64=six\r\n" +
            fullest_section("one", 341) + fullest_section("two", 341) + fullest_section("three", 341) +
            fullest_section("four", 341) + fullest_section("five", 341) + fullest_section("six", 341),
        "Out of memory");

    // Empty or missing sections.
    add("no-profile-setup-number", "", "Section [default] is empty or file mirvex.ini not found",
        " -21 LOG.TXT \\T\\TCHILD.EXE exit 7");
    add("no-profile-no-setup", "", "Section [mirvex.default] is empty or file mirvex.ini not found");
    add("setup-100-missing", dos_profile + "[default]\r\n?\?=\"any\\n\"\r\n",
        "Section [mirvex.100] is empty or file mirvex.ini not found", " -100 LOG.TXT \\T\\TCHILD.EXE exit 7");
    add("setup-minus-5-missing", dos_profile + "[default]\r\n?\?=\"any\\n\"\r\n",
        "Section [mirvex.-5] is empty or file mirvex.ini not found", " /-5 LOG.TXT \\T\\TCHILD.EXE exit 7");
    // A mistyped setup word is not an interrupt number, in either position.
    for (const char* word : {"-fiels", "/dsik", "-21xyz"}) {
        std::string text = std::string(word).substr(1);
        std::string error = "Section [mirvex." + text + "] is empty or file mirvex.ini not found";
        std::string profile = dos_profile + "[default]\r\n?\?=\"any\\n\"\r\n";
        add(std::string("setup-typo-first ") + word, profile, error, std::string(" ") + word + child);
        add(std::string("setup-typo-second ") + word, profile, error,
            std::string(" LOG.TXT ") + word + " \\T\\TCHILD.EXE exit 7");
    }
    add("rule-section-name-with-blank", "[mirvex.default]\r\n21=dos ,the DOS calls\r\n" + exit_rules("dos"),
        "Section [dos ] is empty or file mirvex.ini not found");
    add("rule-section-default-empty", "[mirvex.default]\r\n21=\r\n[default]\r\n; nothing yet\r\n",
        "Section [default] is empty or file mirvex.ini not found");
    runs.push_back({"rule-section-empty-after-good", child,
                    "[mirvex.default]\r\n21=dos\r\n60=none\r\n" + exit_rules("dos") + "[none]\r\n",
                    message("Section [none] is empty or file mirvex.ini not found"), false});
    return runs;
}

class Configuration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("configuration");
        dos_session& s = *session;
        for (const failing_run& r : failing_runs()) {
            scenario& c = s.add(r.label, r.tail, r.program);
            if (!r.profile.empty()) c.files["MIRVEX.INI"] = r.profile;
            if (r.log_existed) c.files["LOG.TXT"] = old_log;
        }
        {
            scenario& c = s.add("setup-squeezed-small-profile", squeezed(child), "\\T\\SQUEEZE.EXE");
            c.files["MIRVEX.INI"] = dos_profile;
            c.files["LOG.TXT"] = old_log;
        }

        // Where mirvex.ini is found.
        const std::string path_profile = "[mirvex.default]\r\n21=dos\r\n" + exit_rules("dos", "path");
        {
            scenario& c = s.add("profile-along-path", child);
            c.files["CFG\\MIRVEX.INI"] = path_profile;
            c.environment["PATH"] = "C:\\NOPE;;C:\\" + c.directory + "\\CFG";
        }
        {
            scenario& c = s.add("profile-path-trailing-backslash", child);
            c.files["CFG\\MIRVEX.INI"] = path_profile;
            c.environment["PATH"] = "C:\\" + c.directory + "\\CFG\\";
        }
        {
            scenario& c = s.add("profile-current-directory-first", child);
            c.files["CFG\\MIRVEX.INI"] = path_profile;
            c.files["MIRVEX.INI"] = "[mirvex.default]\r\n21=dos\r\n" + exit_rules("dos", "here");
            c.environment["PATH"] = "C:\\" + c.directory + "\\CFG";
        }

        // The fallback to the one interrupt of the setup text.
        s.add("fallback-catch-all", " -21 LOG.TXT \\T\\TCHILD.EXE print hi").files["MIRVEX.INI"] =
            "[default]\r\n?\?=\"int %02X ax=%04X\\n\",intno,ax\r\n";
        s.add("fallback-h-suffix", " LOG.TXT -21h \\T\\TCHILD.EXE exit 7").files["MIRVEX.INI"] =
            "[default]\r\n4C=\"int %02X exit %02X\\n\",intno,al\r\n";
        s.add("setup-section-before-fallback", " -21" + std::string(child)).files["MIRVEX.INI"] =
            "[mirvex.21]\r\n21=dos\r\n" + exit_rules("dos") + "[default]\r\n?\?=\"any\\n\"\r\n";

        // As a DOS editor saves it; what follows the Ctrl-Z would be two errors.
        s.add("editor-profile", child).files["MIRVEX.INI"] =
            "; mirvex profile\r\n"
            "[mirvex.default]\r\n"
            "\t21\t= dos\t; the DOS calls\r\n"
            "\r\n"
            "   [dos]\r\n"
            "\t; AH 4Ch ends the program\r\n"
            "\t4C\t=\t\"exit %02X\\n\" ,\tal\t\r\n"
            "\x1a"
            "[mirvex.default]\r\nh21=dos\r\n[dos]\r\n210=\"after the end\"\r\n";

        s.add("section-of-341-keys", child).files["MIRVEX.INI"] = "[mirvex.default]\r\n21=dos\r\n" + fullest_section("dos", 341);
        s.add("section-342nd-key-dropped", child).files["MIRVEX.INI"] =
            "[mirvex.default]\r\n21=dos\r\n" + fullest_section("dos", 342);

        // A negative number ends the setup list.
        s.add("setup-negative-ends-list", child).files["MIRVEX.INI"] =
            "[mirvex.default]\r\n21=dos\r\nFFFF=bad\r\n60=bad\r\n" + exit_rules("dos") + "[bad]\r\n210=\"x\"\r\n";
        s.add("setup-negative-first", child).files["MIRVEX.INI"] =
            "[mirvex.default]\r\n-5=dos\r\n21=dos\r\n" + exit_rules("dos");
        s.add("profile-past-64-kb", child).files["MIRVEX.INI"] = profile_past_64_kb();
        s.run();
    }
    static void TearDownTestSuite() { delete session; }

    // A run that went to the end: nothing on standard error and the child's status.
    static const scenario& completed(const char* label, int status = 7) {
        const scenario& s = session->get(label);
        EXPECT_TRUE(s.ran) << label;
        EXPECT_EQ(s.error, "") << label;
        EXPECT_EQ(s.status, status) << label;
        return s;
    }
    static dos_session* session;
};

dos_session* Configuration::session = nullptr;

TEST_F(Configuration, EveryConfigurationErrorHasItsMessageAndLeavesTheLogAlone) {
    for (const failing_run& r : failing_runs()) {
        const scenario& s = session->get(r.label);
        ASSERT_TRUE(s.ran) << r.label;
        EXPECT_EQ(s.error, r.error) << r.label;
        EXPECT_EQ(s.output, "") << r.label;
        EXPECT_EQ(s.status, 1) << r.label;
        if (r.log_existed) {
            EXPECT_EQ(s.read("LOG.TXT"), old_log) << r.label;
        } else {
            EXPECT_FALSE(s.exists("LOG.TXT")) << r.label;
        }
    }
}

TEST_F(Configuration, SmallProfileLoadsInTheSqueezedMemory) {
    // The same squeeze as setup-out-of-memory: a smaller configuration fits, so that
    // run's message came from the setup loader.
    EXPECT_EQ(completed("setup-squeezed-small-profile").read("LOG.TXT"), "exit 07\r\n");
}

TEST_F(Configuration, ProfileIsFoundAlongPathWhenTheCurrentDirectoryHasNone) {
    EXPECT_EQ(completed("profile-along-path").read("LOG.TXT"), "path 07\r\n");
    EXPECT_EQ(completed("profile-path-trailing-backslash").read("LOG.TXT"), "path 07\r\n");
}

TEST_F(Configuration, ProfileInTheCurrentDirectoryComesFirst) {
    EXPECT_EQ(completed("profile-current-directory-first").read("LOG.TXT"), "here 07\r\n");
}

TEST_F(Configuration, SetupNumberFallsBackToTheDefaultSection) {
    const scenario& s = completed("fallback-catch-all", 0);
    EXPECT_EQ(s.output, "hi\r\n");
    std::string log = s.read("LOG.TXT");
    EXPECT_NE(log.find("int 21 ax=4B00\r\n"), std::string::npos) << log;  // the run service loads the child
    EXPECT_NE(log.find("int 21 ax=4000\r\n"), std::string::npos) << log;  // the child writes "hi"
    const std::string end = "int 21 ax=4C00\r\nint 21 ax=4D00\r\n";     // it ends; its return word is read
    ASSERT_GE(log.size(), end.size()) << log;
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
}

TEST_F(Configuration, SetupNumberWithAnHSuffixFallsBackToo) {
    EXPECT_EQ(completed("fallback-h-suffix").read("LOG.TXT"), "int 21 exit 07\r\n");
}

TEST_F(Configuration, SetupSectionWithEntriesIsUsedInsteadOfTheFallback) {
    EXPECT_EQ(completed("setup-section-before-fallback").read("LOG.TXT"), "exit 07\r\n");
}

TEST_F(Configuration, ProfileWrittenByADosEditorLoadsUpToItsCtrlZ) {
    EXPECT_EQ(completed("editor-profile").read("LOG.TXT"), "exit 07\r\n");
}

TEST_F(Configuration, ProfilePast64KilobytesLoadsWhole) {
    EXPECT_EQ(completed("profile-past-64-kb").read("LOG.TXT"), "exit 07\r\n");
}

TEST_F(Configuration, SectionThatFillsTheKeyListLoadsWithItsLastRule) {
    EXPECT_EQ(completed("section-of-341-keys").read("LOG.TXT"), "exit 07\r\n");
    // One key more does not fit the list and is left out without a word.
    const scenario& s = completed("section-342nd-key-dropped");
    EXPECT_TRUE(s.exists("LOG.TXT"));
    EXPECT_EQ(s.read("LOG.TXT"), "");
}

TEST_F(Configuration, NegativeSetupNumberEndsTheListBeforeLaterSectionsAreRead) {
    EXPECT_EQ(completed("setup-negative-ends-list").read("LOG.TXT"), "exit 07\r\n");
    // First in the list: nothing is hooked, and the log stays empty.
    const scenario& s = completed("setup-negative-first");
    EXPECT_TRUE(s.exists("LOG.TXT"));
    EXPECT_EQ(s.read("LOG.TXT"), "");
}

}  // namespace
