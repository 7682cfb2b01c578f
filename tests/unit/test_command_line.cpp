// The command line and the ends of a run: the shapes of the command line, help and
// usage, the section name and fallback number, the log file, the signals and the
// exit status.
#include "run/command_line.h"

#include "platform/host/host_control.h"
#include "../common/expected_texts.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What parse_command_line did: returned a request (status -1) or ended the program.
struct parse_outcome {
    // catch_exit gives -1 when the call returned normally, otherwise the status the program ended
    // with. The request has a meaning only in the first case.
    int status;
    run_request request;
    std::string output;
    std::string error;
};

parse_outcome parse(const std::vector<std::string>& arguments) {
    reset_test_machine();
    command_words line(arguments);
    parse_outcome outcome{};
    // Fills the request with a pattern so that a field the parser forgets to set shows up as 0x55
    // bytes and cannot pass for a valid zero.
    std::memset(&outcome.request, 0x55, sizeof outcome.request);
    // The lambda below captures by copy. Through this pointer the parser still writes into
    // outcome.request and not into a copy of it.
    run_request* request = &outcome.request;
    int argc = line.argc();
    char** words = line.words();
    outcome.status = catch_exit([=] { parse_command_line(argc, words, request); });
    outcome.output = host_standard_output();
    outcome.error = host_standard_error();
    return outcome;
}

// Brackets keep empty words and blanks visible in a failure message: {"", "PROG"} becomes "mirvex
// [] [PROG]".
std::string describe(const std::vector<std::string>& arguments) {
    std::string text = "mirvex";
    for (const std::string& a : arguments) text += " [" + a + "]";
    return text;
}



TEST(CommandLine, HelpIsTheOnlyArgumentMinusOrSlashQuestionMark) {
    for (const char* word : {"-?", "/?"}) {
        parse_outcome outcome = parse({word});
        EXPECT_EQ(outcome.status, 0) << word;
        EXPECT_EQ(outcome.error, "") << word;
        const std::string& out = outcome.output;
        size_t first_line_end = out.find("\r\n");
        ASSERT_NE(first_line_end, std::string::npos) << word;
        std::string first_line = out.substr(0, first_line_end);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(first_line.rfind("mirvex 1.2 ", 0), 0u) << first_line;
        EXPECT_NE(first_line.find("Copyright"), std::string::npos) << first_line;
        EXPECT_EQ(out.substr(first_line_end + 2), crlf(expected_help_body)) << word;
    }
}

TEST(CommandLine, CommandLinesThatFitNoShapeGiveTheUsageLine) {
    // Each line lacks a log file or a command once its setup word is taken out, or has two option
    // words in front. Unlike help, which ends with status 0 on standard output, these end with
    // status 1 and write only to standard error.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"LOG.TXT"},
        {"-21"},
        {"-??"},              // three characters: no help request
        {"/?", "LOG.TXT"},    // help word with more words is a setup word, but two arguments
        {"-21", "LOG.TXT"},
        {"-21", "-cmd", "PROG"},
        {"-21", "/22", "LOG.TXT", "PROG"},
        {"/a", "/b"},
    };
    for (const auto& arguments : lines) {
        parse_outcome outcome = parse(arguments);
        EXPECT_EQ(outcome.status, 1) << describe(arguments);
        EXPECT_EQ(outcome.error, crlf(expected_usage_line)) << describe(arguments);
        EXPECT_EQ(outcome.output, "") << describe(arguments);
    }
}

TEST(CommandLine, ShapesGiveSectionFallbackLogFileAndCommand) {
    struct shape_case {
        std::vector<std::string> arguments;
        const char* setup_section;
        // The interrupt number read from the setup text, or -1 when the text is not a number as a
        // whole.
        int16_t fallback_number;
        const char* log_file;
        // Counted with the program name as word 0, as run_child expects it: 2 without a setup
        // word, 3 with one.
        int command_position;
    };
    // A word is taken as setup only if a log file and a command remain beside it. In {"LOG.TXT",
    // "-21"} nothing would be left to run, so "-21" is the command. The number keeps its low 16
    // bits: 10021 becomes 0x21, and ffff becomes -1, the same value as no number. One final h or H
    // is accepted, but not together with 0x, and a blank may stand before the digits but not after
    // them.
    const shape_case cases[] = {
        // setup first, setup second, no setup
        {{"-21", "LOG.TXT", "PROG"}, "mirvex.21", 0x21, "LOG.TXT", 3},
        {{"/21", "LOG.TXT", "PROG", "a", "b"}, "mirvex.21", 0x21, "LOG.TXT", 3},
        {{"LOG.TXT", "-21", "PROG", "p"}, "mirvex.21", 0x21, "LOG.TXT", 3},
        {{"LOG.TXT", "PROG"}, "mirvex.default", -1, "LOG.TXT", 2},
        {{"LOG.TXT", "PROG", "-21"}, "mirvex.default", -1, "LOG.TXT", 2},
        // the command word may itself look like an option
        {{"LOG.TXT", "-21"}, "mirvex.default", -1, "LOG.TXT", 2},
        {{"-21", "LOG.TXT", "-x"}, "mirvex.21", 0x21, "LOG.TXT", 3},
        // "-?" among more words is a setup word with the setup text "?"
        {{"-?", "LOG.TXT", "PROG"}, "mirvex.?", -1, "LOG.TXT", 3},
        {{"LOG.TXT", "/?", "PROG"}, "mirvex.?", -1, "LOG.TXT", 3},
        // an empty word is not an option word
        {{"", "PROG"}, "mirvex.default", -1, "", 2},
        {{"-21", "", "PROG"}, "mirvex.21", 0x21, "", 3},
        {{"", "-21", "PROG"}, "mirvex.21", 0x21, "", 3},
        // the setup text read as hexadecimal; the section keeps the whole text
        {{"-21h", "L", "P"}, "mirvex.21h", 0x21, "L", 3},
        {{"-0x21", "L", "P"}, "mirvex.0x21", 0x21, "L", 3},
        {{"-0X21", "L", "P"}, "mirvex.0X21", 0x21, "L", 3},
        {{"- 21", "L", "P"}, "mirvex. 21", 0x21, "L", 3},
        {{"-ff", "L", "P"}, "mirvex.ff", 255, "L", 3},
        {{"-FF", "L", "P"}, "mirvex.FF", 255, "L", 3},
        {{"-10021", "L", "P"}, "mirvex.10021", 0x21, "L", 3},
        {{"--5", "L", "P"}, "mirvex.-5", -5, "L", 3},
        {{"-100", "L", "P"}, "mirvex.100", 0x100, "L", 3},
        {{"-ffff", "L", "P"}, "mirvex.ffff", -1, "L", 3},
        {{"-g21", "L", "P"}, "mirvex.g21", -1, "L", 3},
        {{"-x21", "L", "P"}, "mirvex.x21", -1, "L", 3},
        {{"-0x", "L", "P"}, "mirvex.0x", -1, "L", 3},
        {{"-", "L", "P"}, "mirvex.", -1, "L", 3},
        {{"LOG.TXT", "/", "P"}, "mirvex.", -1, "LOG.TXT", 3},
        // only a text that is one number as a whole falls back to an interrupt
        {{"-21H", "L", "P"}, "mirvex.21H", 0x21, "L", 3},
        {{"L", "-21h", "P"}, "mirvex.21h", 0x21, "L", 3},
        {{"-+21", "L", "P"}, "mirvex.+21", 0x21, "L", 3},
        {{"-21xyz", "L", "P"}, "mirvex.21xyz", -1, "L", 3},
        {{"L", "-21xyz", "P"}, "mirvex.21xyz", -1, "L", 3},
        {{"-fiels", "L", "P"}, "mirvex.fiels", -1, "L", 3},
        {{"L", "/fles", "P"}, "mirvex.fles", -1, "L", 3},
        {{"-dsik", "L", "P"}, "mirvex.dsik", -1, "L", 3},
        {{"-21hh", "L", "P"}, "mirvex.21hh", -1, "L", 3},
        {{"-0x21h", "L", "P"}, "mirvex.0x21h", -1, "L", 3},
        {{"-h", "L", "P"}, "mirvex.h", -1, "L", 3},
        {{"-21 ", "L", "P"}, "mirvex.21 ", -1, "L", 3},
    };
    for (const auto& c : cases) {
        parse_outcome outcome = parse(c.arguments);
        std::string what = describe(c.arguments);
        // Must stop the test here, because the request holds only the fill pattern if the parser
        // ended the program.
        ASSERT_EQ(outcome.status, -1) << what << ": " << outcome.error;
        EXPECT_STREQ(outcome.request.setup_section, c.setup_section) << what;
        EXPECT_EQ(outcome.request.fallback_number, c.fallback_number) << what;
        EXPECT_EQ(outcome.request.command_position, c.command_position) << what;
        EXPECT_EQ(outcome.output, "") << what;
        EXPECT_EQ(outcome.error, "") << what;
    }
}

TEST(CommandLine, LogFileNameIsTheWordItself) {
    reset_test_machine();
    command_words line({"-21", "Sub\\Log.Txt", "PROG"});
    run_request request{};
    ASSERT_EQ(catch_exit([&] { parse_command_line(line.argc(), line.words(), &request); }), -1);
    // Compares the pointers, not the texts: the request refers to the word in the argument list
    // and holds no copy. The words must therefore live as long as the request is used.
    EXPECT_EQ(request.log_file_name, line.words()[2]);
    EXPECT_STREQ(request.log_file_name, "Sub\\Log.Txt");
}

TEST(CommandLine, SectionNameKeepsTheFirst184CharactersOfTheSetupText) {
    std::string setup_text;
    // Runs through 'g' to 'z' repeatedly. None of these is a hexadecimal digit, so the fallback
    // number stays -1, and neighbouring characters differ, so a cut one place off is noticed.
    for (int i = 0; i < 200; ++i) setup_text += static_cast<char>('g' + i % 20);  // no hex digit first
    // Lengths just below, at and above the limit. At 185 and 200 the section ends after 184
    // characters of setup text, 191 with "mirvex." in front. The text is cut silently; the command
    // line is still accepted.
    for (size_t length : {183u, 184u, 185u, 200u}) {
        parse_outcome outcome = parse({"-" + setup_text.substr(0, length), "LOG.TXT", "PROG"});
        ASSERT_EQ(outcome.status, -1) << length;
        std::string kept = setup_text.substr(0, length < 184 ? length : 184);
        EXPECT_EQ(std::string(outcome.request.setup_section), "mirvex." + kept) << length;
        EXPECT_EQ(outcome.request.fallback_number, -1) << length;
    }
}

class CommandLineLogFile : public ::testing::Test {
protected:
    void SetUp() override { reset_test_machine(); }
};

TEST_F(CommandLineLogFile, CreatesTheFileEmpty) {
    ASSERT_EQ(catch_exit([] { create_log_file("C:\\LOG.TXT"); }), -1);
    // Starts non-empty so that the comparison with "" proves the file was read and had no
    // contents.
    std::string bytes = "not read";
    ASSERT_TRUE(host_read_file("C:\\LOG.TXT", &bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(host_standard_error(), "");
}

TEST_F(CommandLineLogFile, EmptiesAnExistingFile) {
    host_write_file("C:\\WORK\\LOG.TXT", "an old log\r\nwith two lines\r\n");
    host_set_current_directory("C:\\WORK");
    // The name is relative and in lower case, yet it must reach the existing C:\WORK\LOG.TXT and
    // empty that file.
    ASSERT_EQ(catch_exit([] { create_log_file("log.txt"); }), -1);
    std::string bytes = "not read";
    ASSERT_TRUE(host_read_file("C:\\WORK\\LOG.TXT", &bytes));
    EXPECT_EQ(bytes, "");
}

TEST_F(CommandLineLogFile, FileThatCannotBeOpenedEndsTheProgram) {
    struct failure_case {
        const char* name;
        const char* forced_failure;  // an open of this path fails
    };
    // Two causes with one outcome: a directory that does not exist, and an existing file whose
    // open is made to fail.
    const failure_case cases[] = {
        {"C:\\NODIR\\LOG.TXT", nullptr},
        {"LOG.TXT", "C:\\LOG.TXT"},
    };
    for (const auto& c : cases) {
        reset_test_machine(c.forced_failure == nullptr ? "-missing" : "-forced");
        host_write_file("C:\\LOG.TXT", "kept\r\n");
        host_fail_opens_of(c.forced_failure);
        const char* name = c.name;
        EXPECT_EQ(catch_exit([=] { create_log_file(name); }), 1) << name;
        // The message repeats the name as it was given: the second row reports LOG.TXT, although
        // the failing path is C:\LOG.TXT.
        EXPECT_EQ(host_standard_error(), std::string("mirvex: Can't open ") + name + "\r\n");
        std::string bytes;
        ASSERT_TRUE(host_read_file("C:\\LOG.TXT", &bytes));
        // A failed open must not have emptied the log that was already there.
        EXPECT_EQ(bytes, "kept\r\n") << name;
    }
}

TEST_F(CommandLineLogFile, CreateRunsInsideTheCriticalErrorGuard) {
    // Created, then opened again to be kept open for the run; with reopening, only created.
    ASSERT_EQ(catch_exit([] { create_log_file("C:\\LOG.TXT"); }), -1);
    EXPECT_EQ(host_file_calls(), (std::vector<std::string>{"guard", "open", "close", "open", "unguard"}));
    reset_test_machine("-reopen");
    log_stream_set_reopening(true);
    ASSERT_EQ(catch_exit([] { create_log_file("C:\\LOG.TXT"); }), -1);
    EXPECT_EQ(host_file_calls(), (std::vector<std::string>{"guard", "open", "close", "unguard"}));

    // A drive error is "Can't open", asked of nobody.
    reset_test_machine("-critical");
    host_critical_error_on("C:\\LOG.TXT");
    EXPECT_EQ(catch_exit([] { create_log_file("C:\\LOG.TXT"); }), 1);
    EXPECT_EQ(host_standard_error(), "mirvex: Can't open C:\\LOG.TXT\r\n");
    EXPECT_EQ(host_file_calls(), (std::vector<std::string>{"guard", "open", "unguard"}));
}

TEST(CommandLineSignals, AbortInterruptAndTerminateAreIgnoredInThisOrder) {
    reset_test_machine();
    ignore_signals();
    const std::vector<signal_kind> expected = {signal_kind::abort, signal_kind::interrupt, signal_kind::terminate};
    // Comparing the whole list checks the order and also that no further signal is ignored.
    EXPECT_EQ(host_ignored_signals(), expected);
}

TEST(CommandLineFinish, ResultBecomesTheExitStatus) {
    struct finish_case {
        int16_t result;
        int exit_code;
        const char* error;
    };
    // Only -1 means that the child could not be started. Otherwise the low byte becomes the status
    // and the high byte is dropped: 0x0307 gives 7, 0x0100 gives 0. A child that returns 1 ends
    // with the same status as a failed start, but without the message.
    const finish_case cases[] = {
        {-1, 1, "mirvex: Unable to spawn CMD\r\n"},
        {0x0307, 7, ""},
        {0x0100, 0, ""},
        {0x0000, 0, ""},
        {0x0001, 1, ""},
        {0x00FF, 255, ""},
        {0x02FE, 254, ""},
    };
    for (const auto& c : cases) {
        reset_test_machine();
        int16_t result = c.result;
        int status = catch_exit([=] { finish_run(result, "CMD"); });
        // Only the low byte is compared, so it makes no difference whether finish_run or the exit
        // itself drops the high byte.
        EXPECT_EQ(status & 0xFF, c.exit_code) << std::hex << c.result;
        EXPECT_EQ(host_standard_error(), c.error) << std::hex << c.result;
        EXPECT_EQ(host_standard_output(), "");
    }
}

TEST(CommandLineFinish, SpawnFailureNamesTheCommandWordAsTyped) {
    reset_test_machine();
    EXPECT_EQ(catch_exit([] { finish_run(-1, "sub\\My.Prog"); }), 1);
    // The word appears with its directory and its case unchanged, and without an extension tried
    // during the search.
    EXPECT_EQ(host_standard_error(), "mirvex: Unable to spawn sub\\My.Prog\r\n");
}

TEST(CommandLineFinish, ProcessorBeforeThe80386IsTurnedAwayWithStatus1) {
    reset_test_machine();
    EXPECT_EQ(catch_exit([] { refuse_old_processor(); }), 1);
    // The refusal goes to standard error, which leaves standard output empty for a caller that
    // redirects it.
    EXPECT_EQ(host_standard_error(), crlf(expected_old_processor_line));
    EXPECT_EQ(host_standard_output(), "");
}

}  // namespace
