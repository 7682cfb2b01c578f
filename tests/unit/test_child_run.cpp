// The child run: which file the command word names (extensions, batch files through
// COMSPEC, the PATH search and where it stops), the command tail, and the result.
#include "run/command_line.h"

#include "platform/host/host_control.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Set as COMSPEC on a fresh machine and expected as the program path when a batch file runs, so
// both sides of the comparison use one value.
constexpr const char* comspec = "C:\\DOS\\COMMAND.COM";

// The part of a recorded host call that these tests compare. Being an aggregate, it lets a whole
// expected sequence be written as nested braces.
struct exec_call {
    std::string path;
    std::string tail;
    // EXPECT_EQ on vectors of calls needs this. The comparison is exact, so the case of an added
    // ".com" and the leading blank of a tail both count.
    bool operator==(const exec_call& other) const { return path == other.path && tail == other.tail; }
};

// Used by GoogleTest when a comparison fails. The brackets make blanks visible: a call with one
// parameter prints as {PROG.com, [ a]}, an empty tail as [].
std::ostream& operator<<(std::ostream& out, const exec_call& call) {
    return out << "{" << call.path << ", [" << call.tail << "]}";
}

// Gives the calls made since the machine was last reset, in order. Failed loads are in the list
// too, and reading it does not clear it, so a test may call this more than once.
std::vector<exec_call> exec_calls() {
    std::vector<exec_call> calls;
    for (const host_exec_call& call : host_exec_calls()) calls.push_back({call.path, call.tail});
    return calls;
}

// Each case gets a machine of its own; the current directory is C:\WORK, so that
// files in the root are found only through PATH.
class ChildRun : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine(""); }

    // A test that needs several machines calls this again with another variant, which drops the
    // files, settings and calls of the previous case. PATH is left unset here, so a test that
    // wants a search must set it afterwards.
    static void fresh_machine(const std::string& variant) {
        reset_test_machine(variant);
        host_set_current_directory("C:\\WORK");
        host_set_environment("COMSPEC", comspec);
    }

    // The tests depend only on which files exist. What a started child returns comes from the
    // results queued on the host, not from this text.
    static void files(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) host_write_file(path.c_str(), "program");
    }

    // Runs the command word and its parameters as the no-setup shape gives them.
    static int16_t run(const std::vector<std::string>& command_and_parameters) {
        std::vector<std::string> arguments = {"LOG.TXT"};
        arguments.insert(arguments.end(), command_and_parameters.begin(), command_and_parameters.end());
        command_words line(arguments);
        // Word 0 is the program's own name and word 1 is LOG.TXT, so the command word stands at
        // position 2.
        return run_child(line.argc(), line.words(), 2);
    }
};

TEST_F(ChildRun, ProgramInTheCurrentDirectory) {
    struct search_case {
        const char* command;
        std::vector<std::string> files;  // relative to C:\WORK
        std::vector<exec_call> calls;    // empty: the child cannot be started
    };
    // Expected paths show where an extension came from: "PROG.com" has one that the search added,
    // while "PROG.EXE" keeps the typed spelling. For X.EXE.BAT the text from the first dot is
    // ".EXE.BAT", which is not ".bat", so the file is started directly and not through COMSPEC.
    const search_case cases[] = {
        // without a dot: .com, then .exe, then .bat
        {"PROG", {"PROG.COM", "PROG.EXE", "PROG.BAT"}, {{"PROG.com", ""}}},
        {"PROG", {"PROG.EXE", "PROG.BAT"}, {{"PROG.exe", ""}}},
        {"PROG", {"PROG.BAT"}, {{comspec, "/c PROG"}}},
        {"PROG", {"PROG"}, {}},
        {"PROG", {}, {}},
        // with a dot: exactly that file
        {"PROG.EXE", {"PROG.EXE", "PROG.COM"}, {{"PROG.EXE", ""}}},
        {"PROG.EXE", {"PROG.COM"}, {}},
        {"prog.xyz", {"PROG.XYZ"}, {{"prog.xyz", ""}}},
        // a batch file when the text from the first dot of the file-name part is .bat
        {"X.BAT", {"X.BAT"}, {{comspec, "/c X"}}},
        {"x.bat", {"X.BAT"}, {{comspec, "/c x"}}},
        {"X.bAt", {"X.BAT"}, {{comspec, "/c X"}}},
        {"X.BAT.EXE", {"X.BAT.EXE"}, {{"X.BAT.EXE", ""}}},
        {"X.EXE.BAT", {"X.EXE.BAT"}, {{"X.EXE.BAT", ""}}},
        {"X.BATS", {"X.BATS"}, {{"X.BATS", ""}}},
        // a dot in the directory part does not count
        {"DIR.X\\PROG", {"DIR.X\\PROG.COM"}, {{"DIR.X\\PROG.com", ""}}},
        {"DIR.X\\PROG", {"DIR.X\\PROG.BAT"}, {{comspec, "/c DIR.X\\PROG"}}},
        {"DIR.BAT\\PROG", {"DIR.BAT\\PROG.EXE"}, {{"DIR.BAT\\PROG.exe", ""}}},
        {"DIR.X/SUB.BAT", {"DIR.X\\SUB.BAT"}, {{comspec, "/c DIR.X/SUB"}}},
        {"C:\\WORK\\P.Bat", {"P.BAT"}, {{comspec, "/c C:\\WORK\\P"}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Without a new machine, PROG.COM from the first row would still be there and would
        // satisfy the later rows that expect .exe, .bat or nothing.
        fresh_machine("-" + std::to_string(index++));
        // These names are relative, so they land in C:\WORK only because fresh_machine has already
        // set the current directory.
        for (const std::string& file : c.files) host_write_file(file.c_str(), "program");
        int16_t result = run({c.command});
        // No result is queued in this test, and a child that starts then returns 0. This keeps it
        // distinct from -1, which means that nothing could be started.
        EXPECT_EQ(result, c.calls.empty() ? -1 : 0) << c.command;
        EXPECT_EQ(exec_calls(), c.calls) << c.command;
    }
}

TEST_F(ChildRun, BatchFilesRunThroughComspecWithTheirParameters) {
    files({"C:\\WORK\\PROG.BAT"});
    EXPECT_EQ(run({"PROG", "one", "two"}), 0);
    // The extension is dropped from the batch name, and "/c" opens the tail without the leading
    // blank that a .com or .exe tail has.
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{{comspec, "/c PROG one two"}}));

    fresh_machine("-path");
    files({"C:\\BIN\\PROG.BAT"});
    host_set_environment("PATH", "C:\\BIN");
    EXPECT_EQ(run({"PROG", "x"}), 0);
    // For a batch file found through PATH the directory has to go into the tail, since the
    // interpreter is the program that is started.
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{{comspec, "/c C:\\BIN\\PROG x"}}));

    fresh_machine("-no-comspec");
    files({"C:\\WORK\\PROG.BAT"});
    host_set_environment("COMSPEC", nullptr);
    // With no COMSPEC there is nothing to start the batch file with, so the run fails before a
    // call reaches the host.
    EXPECT_EQ(run({"PROG"}), -1);
    EXPECT_TRUE(exec_calls().empty());
}

TEST_F(ChildRun, ParametersAreJoinedBySingleBlanks) {
    files({"C:\\WORK\\PROG.COM"});
    EXPECT_EQ(run({"PROG"}), 0);
    EXPECT_EQ(run({"PROG", "a"}), 0);
    EXPECT_EQ(run({"PROG", "two words", "and", "\"quoted\""}), 0);
    // A non-empty tail starts with a blank. Words are copied as they are: "two words" gets no
    // quotes added, and quotes that are part of a word stay.
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{
                                {"PROG.com", ""}, {"PROG.com", " a"}, {"PROG.com", " two words and \"quoted\""}}));
}

TEST_F(ChildRun, ParametersStartAfterTheCommandWord) {
    files({"C:\\WORK\\PROG.COM"});
    command_words line({"-21", "LOG.TXT", "PROG", "p1", "p2"});
    // The setup word moves the command to position 3. The tail must be built from the words after
    // that position, not from a fixed place in the line.
    EXPECT_EQ(run_child(line.argc(), line.words(), 3), 0);
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{{"PROG.com", " p1 p2"}}));
}

TEST_F(ChildRun, TailHoldsAtMost125Characters) {
    struct tail_case {
        const char* command;
        std::vector<std::string> parameters;
        bool starts;
    };
    const std::string a(200, 'a');
    // Rows come in pairs, one at 125 characters and one at 126. For the batch file "/c BATCH"
    // counts against the limit: 8 + 1 + 116 = 125. For two parameters both blanks count: 1 + 61 +
    // 1 + 62 = 125.
    const tail_case cases[] = {
        {"PROG", {a.substr(0, 124)}, true},  // " " + 124
        {"PROG", {a.substr(0, 125)}, false},
        {"PROG", {a.substr(0, 61), a.substr(0, 62)}, true},  // 1 + 61 + 1 + 62
        {"PROG", {a.substr(0, 61), a.substr(0, 63)}, false},
        {"BATCH", {a.substr(0, 116)}, true},  // "/c BATCH" + " " + 116
        {"BATCH", {a.substr(0, 117)}, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        files({"C:\\WORK\\PROG.COM", "C:\\WORK\\BATCH.BAT"});
        std::vector<std::string> words = {c.command};
        words.insert(words.end(), c.parameters.begin(), c.parameters.end());
        EXPECT_EQ(run(words), c.starts ? 0 : -1) << c.command << " " << c.parameters.size() << " " << index;
        // A tail that is too long is refused outright and not cut, so no call may be recorded.
        // This is an ASSERT because the next check reads element 0.
        ASSERT_EQ(exec_calls().size(), c.starts ? 1u : 0u) << index;
        if (c.starts) {
            EXPECT_EQ(exec_calls()[0].tail.size(), 125u) << index;
        }
    }
}

TEST_F(ChildRun, ReturnWordComesBackUnchanged) {
    files({"C:\\WORK\\PROG.COM"});
    // The high byte has to survive: 0x0107 comes back as 263, not 7. Reducing the word to an exit
    // status is left to finish_run.
    for (int32_t word : {0x0107, 0x0300, 0x0200, 0x00FF, 0x0000}) {
        host_queue_exec_result(word, false);
        EXPECT_EQ(run({"PROG"}), static_cast<int16_t>(word)) << std::hex << word;
    }
}

TEST_F(ChildRun, PathIsSearchedInOrderSkippingEmptyElements) {
    // An empty element taken as a directory would give "\PROG", which exists.
    files({"C:\\PROG.COM", "C:\\A\\PROG.COM", "C:\\B\\PROG.EXE", "C:\\C\\PROG.BAT", "C:\\D\\PROG.COM"});
    // B and C already end in a separator, so none is added: "C:\B\" gives C:\B\PROG.exe, and
    // "C:\C/" gives C:\C/PROG with its slash kept.
    host_set_environment("PATH", ";C:\\A;;C:\\B\\;C:\\C/;;C:\\D;");
    // A missing-file failure of the load goes on with the next directory.
    host_queue_exec_result(-1, true);
    host_queue_exec_result(-1, true);
    // Results are used up one per call: A and B fail as missing files, then the batch file in C
    // returns 9. That ends the search, so D is not tried although it holds PROG.COM.
    host_queue_exec_result(0x0009, false);
    EXPECT_EQ(run({"PROG", "p"}), 9);
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{
                                {"C:\\A\\PROG.com", " p"}, {"C:\\B\\PROG.exe", " p"}, {comspec, "/c C:\\C/PROG p"}}));
}

TEST_F(ChildRun, MissingProgramInTheCurrentDirectoryGoesOnAlongPath) {
    files({"C:\\WORK\\PROG.COM", "C:\\A\\PROG.COM"});
    host_set_environment("PATH", "C:\\A");
    // The file is found in the current directory, but its load reports a missing file. The search
    // then goes on to C:\A, whose child takes the second result, 4.
    host_queue_exec_result(-1, true);
    host_queue_exec_result(0x0004, false);
    EXPECT_EQ(run({"PROG"}), 4);
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{{"PROG.com", ""}, {"C:\\A\\PROG.com", ""}}));

    fresh_machine("-unset");
    // This machine has neither a PROG file nor a PATH, so the run fails without a call.
    EXPECT_EQ(run({"PROG"}), -1);
    EXPECT_TRUE(exec_calls().empty());
}

TEST_F(ChildRun, CommandWithADirectoryOrDriveIsNotSearchedAlongPath) {
    struct word_case {
        const char* command;
        bool searched;
    };
    // A backslash, a slash or a drive colon anywhere in the word is enough to keep it from being
    // joined to a PATH directory.
    const word_case cases[] = {
        {"PROG", true}, {"SUB\\PROG", false}, {"SUB/PROG", false}, {"C:PROG", false}, {"\\PROG", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        // Every name that a search of C:\A could build exists there.
        files({"C:\\A\\PROG.COM", "C:\\A\\SUB\\PROG.COM", "C:\\A\\C:PROG.COM"});
        host_set_environment("PATH", "C:\\A");
        EXPECT_EQ(run({c.command}), c.searched ? 0 : -1) << c.command;
        EXPECT_EQ(exec_calls().size(), c.searched ? 1u : 0u) << c.command;
    }
}

TEST_F(ChildRun, LongPathElementsEndTheSearch) {
    struct length_case {
        size_t element_length;  // "C:\" and D's, with a final '\' when `slash`
        bool slash;
        const char* command;
        bool tried;
    };
    // Two limits are at work. An element may have at most 257 characters, and element, separator
    // and command together at most 259. The second row separates them: 258 + 1 = 259 meets the
    // second limit, yet the element alone is too long.
    const length_case cases[] = {
        {257, true, "P", true},      // the longest element that is tried
        {258, true, "P", false},     // 258 + "P" would be short enough
        {254, false, "PROG", true},  // 254 + "\" + 4 = 259
        {255, false, "PROG", false}, // 260
        {255, true, "PROG", true},   // no separator added: 259
        {256, true, "PROG", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        // Three characters go to "C:\" and one to the final backslash if there is one. For 257
        // with a slash that leaves 253 D's.
        std::string element = "C:\\" + std::string(c.element_length - 3 - (c.slash ? 1 : 0), 'D');
        if (c.slash) element += '\\';
        ASSERT_EQ(element.size(), c.element_length);
        std::string found_there = element + (c.slash ? "" : "\\") + c.command + ".COM";
        files({found_there, std::string("C:\\NEXT\\") + c.command + ".COM"});
        host_set_environment("PATH", (element + ";C:\\NEXT").c_str());
        // The value 3 differs from the 0 that a child returns when nothing is queued, so the
        // result shows that this call was the one made.
        host_queue_exec_result(0x0003, false);
        EXPECT_EQ(run({c.command}), c.tried ? 3 : -1) << c.element_length << (c.slash ? " slash" : "");
        std::vector<exec_call> expected;
        if (c.tried) expected.push_back({element + (c.slash ? "" : "\\") + c.command + ".com", ""});
        // C:\NEXT holds the program in each row. An empty list for a row that is not tried
        // therefore shows that a long element stops the search and is not merely skipped.
        EXPECT_EQ(exec_calls(), expected) << c.element_length << (c.slash ? " slash" : "");
    }
}

TEST_F(ChildRun, FailureOtherThanAMissingFileEndsTheSearchExceptInANetworkPath) {
    struct failure_case {
        const char* command;
        const char* path;
        const char* failing_probe;
        int16_t result;  // 5 when C:\B\PROG.COM ran
    };
    // A network path starts with two separators, backslashes or slashes. One leading backslash, or
    // a double one after "C:", does not count, so in the last two rows the failure still ends the
    // search.
    const failure_case cases[] = {
        {"PROG", "C:\\A;C:\\B", "C:\\A\\PROG.com", -1},
        {"PROG", "C:\\A;C:\\B", "C:\\A\\PROG.exe", -1},  // after a missing .com
        {"PROG.COM", "C:\\A;C:\\B", "C:\\A\\PROG.COM", -1},
        {"PROG", "C:\\B", "C:\\WORK\\PROG.com", -1},     // in the current directory: no search
        {"PROG.COM", "C:\\B", "C:\\WORK\\PROG.COM", -1},
        {"PROG", "\\\\SRV\\SHARE;C:\\B", "\\\\SRV\\SHARE\\PROG.com", 5},
        {"PROG", "//SRV/SHARE;C:\\B", "//SRV/SHARE\\PROG.com", 5},
        {"PROG.COM", "//SRV/SHARE;C:\\B", "//SRV/SHARE\\PROG.COM", 5},
        {"PROG", "\\SRV;C:\\B", "\\SRV\\PROG.com", -1},
        {"PROG", "C:\\\\SRV;C:\\B", "C:\\\\SRV\\PROG.com", -1},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        // C:\A holds only the batch file. If the search went on after a failed .com or .exe probe,
        // a COMSPEC call would be recorded and the -1 rows would fail.
        files({"C:\\A\\PROG.BAT", "C:\\B\\PROG.COM"});
        host_set_environment("PATH", c.path);
        // The probe is named by its full path, also where the command is looked up in the current
        // directory, C:\WORK.
        host_fail_probes_of(c.failing_probe);
        host_queue_exec_result(0x0005, false);
        EXPECT_EQ(run({c.command}), c.result) << c.command << " " << c.path;
        EXPECT_EQ(exec_calls().size(), c.result == -1 ? 0u : 1u) << c.command << " " << c.path;
    }
}

TEST_F(ChildRun, LoadFailureOtherThanAMissingFileEndsTheSearchExceptInANetworkPath) {
    struct load_case {
        const char* path;
        bool missing;
        int16_t result;
        size_t calls;
    };
    // Here the files exist and the probes succeed; it is the start that fails. The failed start is
    // counted as well, so going on to C:\B gives 2 calls and stopping gives 1.
    const load_case cases[] = {
        {"C:\\A;C:\\B", true, 6, 2},
        {"C:\\A;C:\\B", false, -1, 1},
        {"\\\\SRV\\A;C:\\B", false, 6, 2},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        files({"C:\\A\\PROG.COM", "\\\\SRV\\A\\PROG.COM", "C:\\B\\PROG.COM"});
        host_set_environment("PATH", c.path);
        host_queue_exec_result(-1, c.missing);
        host_queue_exec_result(0x0006, false);
        EXPECT_EQ(run({"PROG"}), c.result) << c.path << " " << c.missing;
        EXPECT_EQ(exec_calls().size(), c.calls) << c.path << " " << c.missing;
    }
}

TEST_F(ChildRun, BatchFileWhoseInterpreterIsMissingEndsTheSearch) {
    // The batch file exists: its missing COMSPEC is no reason to look further.
    files({"C:\\A\\PROG.BAT", "C:\\B\\PROG.COM"});
    host_set_environment("PATH", "C:\\A;C:\\B");
    host_queue_exec_result(-1, true);
    // This result would be returned if the search wrongly went on to C:\B, so a 6 instead of -1
    // would reveal it.
    host_queue_exec_result(0x0006, false);
    EXPECT_EQ(run({"PROG"}), -1);
    EXPECT_EQ(exec_calls(), (std::vector<exec_call>{{comspec, "/c C:\\A\\PROG"}}));
}

TEST_F(ChildRun, TailTooLongInAPathDirectoryEndsTheSearch) {
    files({"C:\\A\\PROG.BAT", "C:\\B\\PROG.COM"});
    host_set_environment("PATH", "C:\\A;C:\\B");
    // A parameter of 124 characters fits a .com's tail, but not one after "/c C:\A\PROG".
    EXPECT_EQ(run({"PROG", std::string(124, 'x')}), -1);
    EXPECT_TRUE(exec_calls().empty());
}

TEST_F(ChildRun, CommandWordTooLongForAPathCannotBeStarted) {
    // At 270 characters the word is already over the 259 allowed for a name, before a directory or
    // extension is added.
    std::string command(270, 'c');
    host_set_environment("PATH", "C:\\A");
    EXPECT_EQ(run({command}), -1);
    EXPECT_TRUE(exec_calls().empty());
}

}  // namespace
