// The whole run on the simulated machine: the configuration steps and the messages
// that stop the run before the log file is touched, the fallback to one interrupt,
// and a complete run with hooks put in and taken out again.
#include "run/monitor_run.h"

#include "config/profile_reader.h"
#include "intercept/hook_slots.h"
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"
#include "platform/host/host_control.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Calls monitor_run with the words of a command line and judges it by what it leaves on a
// simulated DOS machine. A test starts from a clean machine, puts the profile, the program and
// perhaps an old log on its disk, queues the child's result if it needs one, and then runs. The
// log sink and the hook slots keep their state in globals, which the fixture clears between
// machines. A finished run has put the vectors back, so the vectors the hook slots remember are
// the evidence of what was hooked.
constexpr const char* log_path = "C:\\LOG.TXT";

// Number 21h gives 2021:0142. No two numbers share a value and none gives 0:0, so a slot that
// still holds 0:0 is seen to have remembered nothing.
far_address vector_before_run(int number) {
    return far_address{static_cast<uint16_t>(0x0100 + number * 2), static_cast<uint16_t>(0x2000 + number)};
}

bool same_address(far_address a, far_address b) { return a.offset == b.offset && a.segment == b.segment; }

std::string empty_section_message(const std::string& section) {
    return "mirvex: Section [" + section + "] is empty or file mirvex.ini not found\r\n";
}

// A fresh machine whose 256 vectors all hold distinct values, nothing held by the
// log sink, and the hook slots' remembered vectors cleared. Each run keeps its words
// alive in the fixture: log_file_name points into them.
class MonitorRun : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine(""); }
    void TearDown() override {
        close_profile();
        log_file_name = nullptr;
        pass_through = 1;
        set_message_folding(false);
    }

    void fresh_machine(const std::string& variant) {
        // Closed before the machine is replaced: the reader keeps its file open from call to call
        // and would otherwise go on with the previous machine's profile.
        close_profile();
        reset_test_machine(variant);
        // The empty message makes the sink write out what an earlier test left pending. It goes to
        // a file of another name, so that LOG.TXT stays absent for the tests that expect no log.
        log_file_name = "C:\\FLUSHED.TXT";
        log_message("", nullptr);
        ASSERT_EQ(pending_buffer[0], '\0');
        log_file_name = nullptr;
        for (int n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), vector_before_run(n));
        std::memcpy(vectors_before, host_memory(), sizeof vectors_before);
        // The slots keep their remembered vectors after the hooks are taken out, and old ones
        // would pass for hooks of the next run.
        std::memset(hook_previous_vectors, 0, sizeof hook_previous_vectors);
    }

    static void close_profile() { profile_read("", "", "", nullptr, 0, ""); }

    static void write_profile(const std::string& text) { host_write_file("C:\\MIRVEX.INI", text); }

    int run(const std::vector<std::string>& arguments) {
        line = std::make_unique<command_words>(arguments);
        int argc = line->argc();
        char** words = line->words();
        return catch_exit([=] { monitor_run(argc, words); });
    }

    bool vectors_as_before() const { return std::memcmp(vectors_before, host_memory(), sizeof vectors_before) == 0; }

    static bool log_file(std::string* bytes) { return host_read_file(log_path, bytes); }

    uint8_t vectors_before[1024] = {};
    std::unique_ptr<command_words> line;
};

// The literal is split before the equals sign because two question marks followed by one form a
// trigraph, which a compiler that honours trigraphs would replace by #.
const char rules_of_default[] = "[default]\n????????????????" "=\"default %04X\\n\",ax\n";
const char rules_of_dos[] = "[dos]\n????????????????" "=\"int %02X ax=%04X %s\\n\",intno,ax,dsdx\n";
const char rules_of_video[] = "[video]\n00=\"mode %02X\\n\",al\n0E=\"tty\\n\"\n";

// In each case the setup section has no entries and the fallback fails too: the text is no number
// from 0 to 255, or there is no [default] to take the rules from. The message names the section
// missed last, so -21 without [default] complains about default and not about mirvex.21.
TEST_F(MonitorRun, SetupSectionWithoutEntriesAndNoUsableFallbackStopsTheRun) {
    struct setup_case {
        std::vector<std::string> arguments;
        std::string profile;  // empty: no profile at all
        const char* section;  // named in the message
    };
    const std::string rules = std::string(rules_of_default) + rules_of_dos;
    // 100 is read as 100h, which is 256 and one too many; --5 leaves the text -5, below 0. 0x21h
    // carries both the prefix and the ending h and is not taken as a number either.
    const setup_case cases[] = {
        {{"-100", "LOG.TXT", "PROG"}, rules, "mirvex.100"},
        {{"--5", "LOG.TXT", "PROG"}, rules, "mirvex.-5"},
        {{"-xyz", "LOG.TXT", "PROG"}, rules, "mirvex.xyz"},
        // mistyped setup words that begin with hexadecimal digits, in both positions
        {{"-fiels", "LOG.TXT", "PROG"}, rules, "mirvex.fiels"},
        {{"LOG.TXT", "-fles", "PROG"}, rules, "mirvex.fles"},
        {{"-dsik", "LOG.TXT", "PROG"}, rules, "mirvex.dsik"},
        {{"LOG.TXT", "/21xyz", "PROG"}, rules, "mirvex.21xyz"},
        {{"-files", "LOG.TXT", "PROG"}, rules, "mirvex.files"},
        {{"-0x21h", "LOG.TXT", "PROG"}, rules, "mirvex.0x21h"},
        {{"LOG.TXT", "PROG"}, rules, "mirvex.default"},
        {{"LOG.TXT", "PROG"}, "", "mirvex.default"},
        {{"-21", "LOG.TXT", "PROG"}, "[mirvex.21]\n" + std::string(rules_of_dos), "default"},
        {{"-21", "LOG.TXT", "PROG"}, "", "default"},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        if (!c.profile.empty()) write_profile(c.profile);
        host_write_file("C:\\PROG.COM", "program");
        EXPECT_EQ(run(c.arguments), 1) << c.section;
        EXPECT_EQ(host_standard_error(), empty_section_message(c.section));
        EXPECT_EQ(host_standard_output(), "");
        std::string bytes;
        EXPECT_FALSE(log_file(&bytes)) << c.section;
        EXPECT_TRUE(host_exec_calls().empty()) << c.section;
        EXPECT_TRUE(vectors_as_before()) << c.section;
    }
}

// The text is hexadecimal, with 0x in front or h behind if wanted, in either case of letters: -DH
// gives 13. The cases include both ends of the range, 0 and FFh.
TEST_F(MonitorRun, SetupTextFrom0To255FallsBackToOneInterruptWithTheRulesOfDefault) {
    struct fallback_case {
        const char* setup_word;
        int vector;
    };
    const fallback_case cases[] = {{"-21", 0x21}, {"/0x10", 0x10}, {"-ff", 0xFF}, {"-0", 0x00},
                                   {"-21h", 0x21}, {"-0X21", 0x21}, {"-DH", 0x0D}};
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        write_profile(std::string(rules_of_dos) + rules_of_default);
        host_write_file("C:\\PROG.COM", "program");
        host_queue_exec_result(0x0002, false);
        EXPECT_EQ(run({c.setup_word, "LOG.TXT", "PROG"}) & 0xFF, 2) << c.setup_word << ": " << host_standard_error();
        // Slot 0 remembers the value of the expected vector, and the empty slot 1 shows that no
        // second hook was put in.
        EXPECT_TRUE(same_address(hook_previous_vectors[0], vector_before_run(c.vector))) << c.setup_word;
        EXPECT_TRUE(same_address(hook_previous_vectors[1], far_address{0, 0})) << c.setup_word;
        EXPECT_TRUE(vectors_as_before()) << c.setup_word;
    }
}

TEST_F(MonitorRun, SetupSectionWithEntriesIsUsedEvenWhenTheSetupTextIsANumber) {
    // Slot 0 tells the two readings apart: the section asks for vector 10h, while the number would
    // have given 21h.
    write_profile("[mirvex.21]\n10=video\n" + std::string(rules_of_video));
    host_write_file("C:\\PROG.COM", "program");
    EXPECT_EQ(run({"-21", "LOG.TXT", "PROG"}), 0) << host_standard_error();
    EXPECT_TRUE(same_address(hook_previous_vectors[0], vector_before_run(0x10)));
    EXPECT_TRUE(vectors_as_before());
}

// In every case a good entry stands before the bad one, so the run has to check the whole setup
// before it acts on a part of it.
TEST_F(MonitorRun, EmptyRuleSectionStopsTheRunBeforeTheLogFileIsCreated) {
    struct rules_case {
        const char* setup;
        const char* section;
        const char* existing_log;  // nullptr: no log file before the run
    };
    // [empty] has a header and no lines, [nosuch] has no header at all, and 13= names no rules,
    // for which the section default is looked up; this profile has none.
    const rules_case cases[] = {
        {"21=dos\n10=empty\n16=video\n", "empty", nullptr},
        {"21=dos\n10=empty\n16=video\n", "empty", "an old log\r\n"},
        {"21=dos\n10=nosuch\n", "nosuch", nullptr},
        {"21=video\n16=dos\n13=\n", "default", "old\r\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        fresh_machine("-" + std::to_string(index++));
        write_profile(std::string("[mirvex.default]\n") + c.setup + rules_of_dos + "[empty]\n" + rules_of_video);
        host_write_file("C:\\PROG.COM", "program");
        if (c.existing_log != nullptr) host_write_file(log_path, c.existing_log);
        EXPECT_EQ(run({"LOG.TXT", "PROG"}), 1) << c.section;
        EXPECT_EQ(host_standard_error(), empty_section_message(c.section));
        std::string bytes;
        if (c.existing_log == nullptr) {
            EXPECT_FALSE(log_file(&bytes)) << c.section;
        } else {
            ASSERT_TRUE(log_file(&bytes)) << c.section;
            EXPECT_EQ(bytes, c.existing_log) << c.section;
        }
        EXPECT_TRUE(host_ignored_signals().empty()) << c.section;
        EXPECT_TRUE(host_exec_calls().empty()) << c.section;
        EXPECT_TRUE(vectors_as_before()) << c.section;
    }
}

TEST_F(MonitorRun, FullRunHooksAroundTheChildAndEndsWithItsExitCode) {
    // 121 hooks vector 21h a second time.
    write_profile("[mirvex.default]\n21=dos\n121=dos\n10=video\n" + std::string(rules_of_dos) + rules_of_video);
    host_write_file("C:\\PROG.COM", "program");
    host_write_file(log_path, "left from an earlier run\r\n");
    host_queue_exec_result(0x0107, false);
    // As if the child's last calls had been held while DOS was busy.
    std::strcpy(pending_buffer, "held at the end\n");

    int status = run({"LOG.TXT", "PROG", "a", "b"});

    EXPECT_EQ(status & 0xFF, 7);
    EXPECT_EQ(host_standard_error(), "");
    EXPECT_EQ(host_standard_output(), "");
    std::string bytes = "not read";
    ASSERT_TRUE(log_file(&bytes));
    EXPECT_EQ(bytes, "held at the end\r\n");
    ASSERT_EQ(host_exec_calls().size(), 1u);
    EXPECT_EQ(host_exec_calls()[0].path, "PROG.com");
    EXPECT_EQ(host_exec_calls()[0].tail, " a b");

    // Slot 1 found slot 0's entry in vector 21h; the take-down undid both in reverse.
    EXPECT_TRUE(same_address(hook_previous_vectors[0], vector_before_run(0x21)));
    EXPECT_TRUE(same_address(hook_previous_vectors[1], interception_entry(0, far_address{})));
    EXPECT_TRUE(same_address(hook_previous_vectors[2], vector_before_run(0x10)));
    EXPECT_TRUE(same_address(hook_previous_vectors[3], far_address{0, 0}));
    // The reverse order matters for vector 21h: if slot 0 were restored first, slot 1 would then
    // put slot 0's entry back, and the vector would point at a hook after the run.
    EXPECT_TRUE(vectors_as_before());

    EXPECT_EQ(pass_through, 1);
    EXPECT_EQ(pending_buffer[0], '\0');
    const std::vector<signal_kind> ignored = {signal_kind::abort, signal_kind::interrupt, signal_kind::terminate};
    EXPECT_EQ(host_ignored_signals(), ignored);
    EXPECT_STREQ(log_file_name, "LOG.TXT");
}

TEST_F(MonitorRun, ExitStatusIsTheChildsExitCode) {
    write_profile("[mirvex.default]\n21=dos\n" + std::string(rules_of_dos));
    host_write_file("C:\\PROG.COM", "program");
    // 0100h has to give 0 and 02FFh 255, as the high byte is left out. The runs share one machine,
    // so each later one starts from what the previous one left.
    for (int32_t word : {0x0000, 0x0001, 0x0100, 0x02FF}) {
        host_queue_exec_result(word, false);
        EXPECT_EQ(run({"LOG.TXT", "PROG"}) & 0xFF, word & 0xFF) << std::hex << word;
        EXPECT_TRUE(vectors_as_before()) << std::hex << word;
    }
    EXPECT_EQ(host_standard_error(), "");
}

TEST_F(MonitorRun, ChildThatCannotBeStartedIsReportedAfterTheTakeDown) {
    write_profile("[mirvex.default]\n21=dos\n" + std::string(rules_of_dos) + rules_of_default);
    host_write_file(log_path, "old\r\n");
    // No section [mirvex.21] exists, so the setup word falls back to vector 21h; NOPROG is not on
    // the disk.
    EXPECT_EQ(run({"LOG.TXT", "/21", "NOPROG", "x"}), 1);
    EXPECT_EQ(host_standard_error(), "mirvex: Unable to spawn NOPROG\r\n");
    std::string bytes = "not read";
    ASSERT_TRUE(log_file(&bytes));
    // Empty and not missing: the log is created before the child is started, so the old text is
    // gone even when the start fails.
    EXPECT_EQ(bytes, "");
    EXPECT_TRUE(same_address(hook_previous_vectors[0], vector_before_run(0x21)));
    EXPECT_TRUE(vectors_as_before());
    EXPECT_EQ(pass_through, 1);
    EXPECT_EQ(host_ignored_signals().size(), 3u);
}

TEST_F(MonitorRun, LogFileThatCannotBeCreatedStopsTheRunBeforeAnyHook) {
    write_profile("[mirvex.default]\n21=dos\n" + std::string(rules_of_dos));
    host_write_file("C:\\PROG.COM", "program");
    EXPECT_EQ(run({"NODIR\\LOG.TXT", "PROG"}), 1);
    EXPECT_EQ(host_standard_error(), "mirvex: Can't open NODIR\\LOG.TXT\r\n");
    EXPECT_TRUE(host_ignored_signals().empty());
    EXPECT_TRUE(host_exec_calls().empty());
    // Still 0:0, so no hook was put in and taken out again; the vectors alone could not show that.
    EXPECT_TRUE(same_address(hook_previous_vectors[0], far_address{0, 0}));
    EXPECT_TRUE(vectors_as_before());
}

// [mirvex] holds the options: fold=on turns folding on. No setup word names it:
// the word "-" names [mirvex.].
TEST_F(MonitorRun, TheOptionsSectionTurnsFoldingOnAndNoSetupWordReachesIt) {
    struct option_case {
        const char* options;  // the profile's first lines
        std::vector<std::string> arguments;
        int status;
        int folding;  // 1 on, 0 off, -1 not looked at
        const char* error;
    };
    const std::string setup = "[mirvex.default]\n21=dos\n" + std::string(rules_of_dos);
    // Section, key and value are matched without regard to case. An empty value is an error and
    // not a way to say off. In the last case folding is on although the run stops, because the
    // options are read before the setup section is looked up.
    const option_case cases[] = {
        {"", {"LOG.TXT", "PROG"}, 0, 0, ""},
        {"[mirvex]\nfold=on\n", {"LOG.TXT", "PROG"}, 0, 1, ""},
        {"[MIRVEX]\n FOLD = On ; folded\n", {"LOG.TXT", "PROG"}, 0, 1, ""},
        {"[mirvex]\nfold=off\n", {"LOG.TXT", "PROG"}, 0, 0, ""},
        {"[mirvex]\nfold=\n", {"LOG.TXT", "PROG"}, 1, -1,
         "mirvex: Bad entry fold= found in section [mirvex] in mirvex.ini\r\n"},
        {"[mirvex]\nfold=yes\n", {"LOG.TXT", "PROG"}, 1, -1,
         "mirvex: Bad entry fold=yes found in section [mirvex] in mirvex.ini\r\n"},
        {"[mirvex]\nfold=on\n21=dos\n", {"-", "LOG.TXT", "PROG"}, 1, 1,
         "mirvex: Section [mirvex.] is empty or file mirvex.ini not found\r\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        fresh_machine("-" + std::to_string(index++));
        // Starts from the opposite of what is expected, on for an expected 0 and off for an
        // expected 1, so a run that leaves the setting alone is caught.
        set_message_folding(c.folding != 1);
        write_profile(c.options + setup);
        host_write_file("C:\\PROG.COM", "program");
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_EQ(host_standard_error(), c.error);
        if (c.folding >= 0) {
            EXPECT_EQ((sink_ways & sink_folding) != 0, c.folding == 1);
        }
        set_message_folding(false);
    }
}

// log=reopen opens and closes the log file at every message; log=keep, or no key,
// keeps it open for the run.
TEST_F(MonitorRun, TheOptionsSectionChoosesHowTheLogFileIsWritten) {
    struct option_case {
        const char* options;
        int status;
        int reopening;  // 1 on, 0 off, -1 not looked at
        const char* error;
    };
    const std::string setup = "[mirvex.default]\n21=dos\n" + std::string(rules_of_dos);
    const option_case cases[] = {
        {"", 0, 0, ""},
        {"[mirvex]\nlog=reopen\n", 0, 1, ""},
        {"[mirvex]\nfold=on\nLOG = Reopen\n", 0, 1, ""},
        {"[mirvex]\nlog=keep\n", 0, 0, ""},
        {"[mirvex]\nlog=open\n", 1, -1, "mirvex: Bad entry log=open found in section [mirvex] in mirvex.ini\r\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        fresh_machine("-log" + std::to_string(index++));
        log_stream_set_reopening(c.reopening != 1);
        write_profile(c.options + setup);
        host_write_file("C:\\PROG.COM", "program");
        EXPECT_EQ(run({"LOG.TXT", "PROG"}), c.status);
        EXPECT_EQ(host_standard_error(), c.error);
        if (c.reopening >= 0) {
            EXPECT_EQ(host_log_reopening(), c.reopening == 1);
        }
        set_message_folding(false);
    }
}

TEST_F(MonitorRun, TheEndOfTheRunWritesTheCountOfARunOfRepeats) {
    write_profile("[mirvex]\nfold=on\n[mirvex.default]\n21=dos\n" + std::string(rules_of_dos));
    host_write_file("C:\\PROG.COM", "program");
    // As if the child's last five messages had repeated the one before them.
    std::memcpy(fold_kept, "A\n", 2);
    fold_kept_length = 2;
    fold_repeats = 5;
    EXPECT_EQ(run({"LOG.TXT", "PROG"}), 0);
    std::string bytes;
    ASSERT_TRUE(log_file(&bytes));
    // Only the count is written, without the kept message A, and it comes out although no new
    // message arrived to end the repeats.
    EXPECT_EQ(bytes, "... 5 more\r\n");
    EXPECT_EQ(fold_repeats, 0u);
}

}  // namespace
