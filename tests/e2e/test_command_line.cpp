// The command line, the log file and the child run, through the real MIRVEX.EXE.
#include "dos_session.h"
#include "../common/expected_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {



// An unreadable file gives "", so a program that was not built would be laid out as an empty file.
std::string host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives a built program's bytes, so that a scenario can lay it out under another name, such as
// TCHILD.EXE as PROG.EXE.
std::string dos_program(const std::string& name) { return host_file(std::string(MIRVEX_DOS_DIR) + "/" + name); }

// The longest tail the monitor can be given: 126 characters.
std::string longest_tail() {
    std::string tail = " LOG.TXT \\T\\TCHILD.EXE args";
    // The start is 27 characters; w0 to w9 add 30 and w10 to w26 add 68, which makes 125. The next
    // word takes it past 126, and the cut leaves just that word's blank at the end, which becomes
    // 'x': the tail ends in "w26x".
    for (int word = 0; tail.size() < 126; ++word) tail += " w" + std::to_string(word);
    tail = tail.substr(0, 126);
    if (tail.back() == ' ') tail.back() = 'x';  // the monitor drops a trailing blank
    return tail;
}

// A profile that hooks an interrupt nobody calls, so these runs log nothing.
const char quiet_profile[] = "[mirvex.default]\r\n60=quiet\r\n[mirvex.21]\r\n60=quiet\r\n[quiet]\r\n60=\"\"\r\n";

// All scenarios run in one DOS session before the first test, and the tests just read the results.
// A new case needs an add() before run() as well as a test that looks it up by the same label.
class CommandLine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("command_line");
        dos_session& s = *session;
        // The profile has a [mirvex.default] and a [mirvex.21] section, so runs without a setup
        // word and runs with -21 both find one. It has none for "?", which the
        // help-with-more-words case relies on.
        s.default_files["MIRVEX.INI"] = quiet_profile;
        s.add("help-dash", " -?");
        s.add("help-slash", " /?");
        s.add("help-with-more-words", " -? LOG.TXT \\T\\TCHILD.EXE exit 4");
        s.add("usage-none", "");
        s.add("usage-one", " LOG.TXT");
        s.add("usage-option-first-of-two", " -21 LOG.TXT");
        s.add("usage-two-options", " -21 /x \\T\\TCHILD.EXE exit 0");
        s.add("usage-help-and-third-char", " -?x");
        s.add("option-as-command", " LOG.TXT -x");
        s.add("cant-open", " NODIR\\LOG.TXT \\T\\TCHILD.EXE exit 0");
        // The old text has to be there before the run, or an empty log afterwards would prove
        // nothing.
        s.add("log-emptied", " LOG.TXT \\T\\TCHILD.EXE exit 0").files["LOG.TXT"] = "old text\r\n";
        s.add("exit-0", " LOG.TXT \\T\\TCHILD.EXE exit 0");
        s.add("exit-7", " LOG.TXT \\T\\TCHILD.EXE exit 7");
        s.add("setup-second", " LOG.TXT -21 \\T\\TCHILD.EXE exit 5");
        {
            // The two programs tell themselves apart: HELLO.COM prints "COM child" and exits with
            // 3, while TCHILD.EXE would print the word EXE. The block ends the reference's life
            // before the next add() can move the scenario.
            scenario& c = s.add("com-before-exe", " LOG.TXT PROG print EXE");
            c.files["PROG.COM"] = dos_program("HELLO.COM");
            c.files["PROG.EXE"] = dos_program("TCHILD.EXE");
        }
        s.add("exe-when-no-com", " LOG.TXT PROG print EXE").files["PROG.EXE"] = dos_program("TCHILD.EXE");
        s.add("batch-through-comspec", " LOG.TXT B x y").files["B.BAT"] =
            "@echo off\r\n\\T\\TCHILD.EXE args %1 %2\r\n";
        // B.BAT is present, so the failure expected here comes from the missing COMSPEC and not
        // from a missing file.
        s.add("batch-without-comspec", " LOG.TXT B.BAT x").files["B.BAT"] = "@echo off\r\n";
        s.get_mutable("batch-without-comspec").batch_lines_before.push_back("set COMSPEC=");
        {
            scenario& c = s.add("path-search", " LOG.TXT FOO print found along path");
            c.files["BIN\\FOO.EXE"] = dos_program("TCHILD.EXE");
            c.environment["PATH"] = "C:\\NOPE;;C:\\" + c.directory + "\\BIN\\";
        }
        s.add("path-search-plain-element", " LOG.TXT TCHILD print plain").environment["PATH"] = ";C:\\NOPE;C:\\T";
        // C:\T does hold TCHILD.EXE and no SUB directory is laid out, so a search that dropped the
        // directory part would find the program and give the case away.
        s.add("directory-part-not-searched", " LOG.TXT SUB\\TCHILD print x").environment["PATH"] = "C:\\T";
        s.add("not-found", " LOG.TXT NOSUCH").environment["PATH"] = "C:\\T";
        s.add("longest-tail", longest_tail());
        s.add("quoted-parameter", " LOG.TXT \\T\\TCHILD.EXE args \"a b\" c");
        // The same child raises the interrupt twice, once under the monitor and once started
        // directly by the runner. The second run shows what the first must look like.
        s.add("int23-monitored", " LOG.TXT \\T\\TCHILD.EXE int23").runner_ctrl_c_handler = true;
        s.add("int23-alone", " int23", "\\T\\TCHILD.EXE").runner_ctrl_c_handler = true;
        s.run();
    }
    static void TearDownTestSuite() { delete session; }
    static const scenario& get(const char* label) { return session->get(label); }
    static dos_session* session;
};

dos_session* CommandLine::session = nullptr;

TEST_F(CommandLine, HelpGoesToStandardOutputWithStatus0) {
    for (const char* label : {"help-dash", "help-slash"}) {
        const scenario& s = get(label);
        EXPECT_EQ(s.output, dos_text(std::string(expected_help_first_line) + expected_help_body)) << label;
        EXPECT_EQ(s.error, "") << label;
        EXPECT_EQ(s.status, 0) << label;
    }
}

TEST_F(CommandLine, HelpWordWithMoreWordsIsASetupWord) {
    // "-?" is then the setup "?": no number, no section, so the run stops with status 1.
    const scenario& s = get("help-with-more-words");
    // Nothing on standard output shows that the help text was not printed, although the line
    // begins with -?.
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.error, dos_text("mirvex: Section [mirvex.?] is empty or file mirvex.ini not found\n"));
    EXPECT_EQ(s.status, 1);
}

TEST_F(CommandLine, UsageLineForCommandLinesOfNoShape) {
    for (const char* label : {"usage-none", "usage-one", "usage-option-first-of-two", "usage-two-options",
                              "usage-help-and-third-char"}) {
        const scenario& s = get(label);
        EXPECT_EQ(s.error, dos_text(expected_usage_line)) << label;
        // The usage line belongs on standard error alone, unlike the help text.
        EXPECT_EQ(s.output, "") << label;
        EXPECT_EQ(s.status, 1) << label;
    }
}

TEST_F(CommandLine, LogFileThatCannotBeCreated) {
    // No NODIR directory is laid out, so DOS cannot create the file.
    const scenario& s = get("cant-open");
    EXPECT_EQ(s.error, dos_text("mirvex: Can't open NODIR\\LOG.TXT\n"));
    EXPECT_EQ(s.status, 1);
}

TEST_F(CommandLine, ExistingLogFileIsEmptied) {
    const scenario& s = get("log-emptied");
    // read() gives "" for a missing file too, so existence has to be checked for the next line to
    // mean "emptied".
    EXPECT_TRUE(s.exists("LOG.TXT"));
    EXPECT_EQ(s.read("LOG.TXT"), "");
    EXPECT_EQ(s.status, 0);
}

TEST_F(CommandLine, ChildExitCodeBecomesTheStatus) {
    EXPECT_EQ(get("exit-0").status, 0);
    EXPECT_EQ(get("exit-7").status, 7);
    EXPECT_EQ(get("exit-7").error, "");
    // Status 5 comes from the child, so -21 after the log name was taken as the setup and the
    // words behind it as the command.
    EXPECT_EQ(get("setup-second").status, 5);
}

TEST_F(CommandLine, ComIsChosenBeforeExe) {
    EXPECT_EQ(get("com-before-exe").output, "COM child\r\n");
    EXPECT_EQ(get("com-before-exe").status, 3);
    EXPECT_EQ(get("exe-when-no-com").output, "EXE\r\n");
}

TEST_F(CommandLine, BatchFileRunsThroughComspecWithItsParameters) {
    const scenario& s = get("batch-through-comspec");
    // The child prints its raw tail as well, so the test looks for the bracketed words alone: %1
    // and %2 must have become x and y.
    EXPECT_NE(s.output.find("[args][x][y]"), std::string::npos) << s.output;
    EXPECT_EQ(s.error, "");
}

TEST_F(CommandLine, BatchFileWithoutComspecCannotBeStarted) {
    const scenario& s = get("batch-without-comspec");
    EXPECT_EQ(s.error, dos_text("mirvex: Unable to spawn B.BAT\n"));
    EXPECT_EQ(s.status, 1);
}

TEST_F(CommandLine, SearchesPathWithEmptyElementsAndTrailingBackslash) {
    // TCHILD.EXE is reachable as FOO through the last element alone, so this text shows that the
    // search went on past the missing directory and the empty element.
    EXPECT_EQ(get("path-search").output, "found along path\r\n");
    EXPECT_EQ(get("path-search").status, 0);
    EXPECT_EQ(get("path-search-plain-element").output, "plain\r\n");
}

TEST_F(CommandLine, CommandWithDirectoryPartIsNotSearchedAlongPath) {
    const scenario& s = get("directory-part-not-searched");
    EXPECT_EQ(s.error, dos_text("mirvex: Unable to spawn SUB\\TCHILD\n"));
    EXPECT_EQ(s.status, 1);
    // The log is created even though the command then cannot be started.
    EXPECT_TRUE(s.exists("LOG.TXT"));
}

TEST_F(CommandLine, CommandNotFoundAnywhere) {
    EXPECT_EQ(get("not-found").error, dos_text("mirvex: Unable to spawn NOSUCH\n"));
    EXPECT_EQ(get("not-found").status, 1);
}

TEST_F(CommandLine, OptionWordAsCommandIsRunAndFails) {
    // With two words the first is the log and the second the command, so -x is not read as a setup
    // here.
    EXPECT_EQ(get("option-as-command").error, dos_text("mirvex: Unable to spawn -x\n"));
    EXPECT_EQ(get("option-as-command").status, 1);
}

TEST_F(CommandLine, LongestTailReachesTheChildWhole) {
    std::string tail = longest_tail();
    // The monitor keeps the log name and the program for itself. The child's share begins at the
    // blank before "args", at offset 22, which leaves 104 of the 126 characters.
    std::string child_tail = tail.substr(tail.find(" args"));
    const scenario& s = get("longest-tail");
    EXPECT_NE(s.output.find("tail=[" + child_tail + "]"), std::string::npos) << s.output;
    EXPECT_EQ(s.status, 0);
}

TEST_F(CommandLine, QuotedParameterReachesTheChildAsTwoWords) {
    const scenario& s = get("quoted-parameter");
    // The quotes are gone from the tail as well as from the words, so the child cannot tell "a b"
    // from two parameters.
    EXPECT_EQ(s.output, "[args][a][b][c]\r\ntail=[ args a b c]\r\n");
}

TEST_F(CommandLine, CtrlCInTheChildReachesTheHandlerFoundAtStartUp) {
    // DOSBox cannot send Ctrl-C to a running program; the child raises INT 23h itself.
    const scenario& monitored = get("int23-monitored");
    const scenario& alone = get("int23-alone");
    // The monitored run is measured against this one, so it must have run: two scenarios that did
    // not start would have equal defaults.
    ASSERT_TRUE(alone.ran);
    EXPECT_EQ(alone.output, "int23 reached the runner's handler\r\n");
    EXPECT_EQ(monitored.output, alone.output);
    EXPECT_EQ(monitored.status, alone.status);
}

}  // namespace
