// The log sink through the real MIRVEX.EXE: messages held while DOS is busy or the
// log file cannot be opened, the overflow notice, the final flush, the text-mode
// translation and the relative log file name. SINKCHLD.EXE makes the INT 66h calls
// and plays with DOS's flags and files.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// INT 66h is hooked; AH picks the rule. AH 02 and 03 give long messages to fill the
// pending buffer: 03 prints the text at DS:SI as it stands, so the child sets the
// exact length of each held message.
const char profile[] =
    "[mirvex.default]\r\n"
    "66=sink\r\n"
    "[sink]\r\n"
    "01=\"call %04X\\n\",ax\r\n"
    "02=\"%02X %s\\n\",al,h_dssi\r\n"
    "03=\"%s\",dssi\r\n"
    "04=\"pct %s %%\\n\",\"%d%s%x\"\r\n"
    "05=\"one\\ntwo %s|\\n\",\"lit\\nend\"\r\n";

const char child[] = " LOG.TXT \\T\\SINKCHLD.EXE ";

const std::string notice = "\r\n\r\nmirvex: Buffer overflow, trell messages lost\r\n\r\n";

std::string call_line(const char* ax) { return std::string("call ") + ax + "\r\n"; }

// What `text count length` of SINKCHLD makes, its call counter starting at `first`.
std::string letters(int first, int count, int length) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += std::string(length, static_cast<char>('A' + i % 26));
    return text;
}

class LogSink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("log_sink");
        dos_session& s = *session;
        s.default_files["MIRVEX.INI"] = profile;
        // Each scenario runs with the log file kept open (the label) and reopened at
        // every message (the label and "-reopen"). The child sees by the file's size
        // when a message reached it only with reopening: a file kept open is
        // committed to disk about once a second.
        auto run = [&](const std::string& label, const std::string& script, const std::string& rules = profile,
                       bool with_sub = false) {
            for (const char* way : {"keep", "reopen"}) {
                scenario& r = s.add(label + (way[0] == 'r' ? "-reopen" : ""), child + script);
                r.files["MIRVEX.INI"] = "[mirvex]\r\nlog=" + std::string(way) + " ; fixed\r\n" + rules;
                if (with_sub) r.files["SUB\\KEEP.TXT"] = "";
            }
        };
        run("busy-held-in-order", "busy call 0101 call 0102 free size LOG.TXT call 0103 size LOG.TXT");
        run("busy-final-flush", "call 0101 busy call 0102 call 0103 free size LOG.TXT");
        run("critical-error-held", "call 0101 crit call 0102 nocrit size LOG.TXT call 0103");
        run("overflow-hex", "call 0101 busy hex 35 free size LOG.TXT call 0199");
        run("held-6142-then-one-more", "busy text 32 191 text 1 30 call 0102 free call 0103");
        run("held-6143-then-one-more", "busy text 32 191 text 1 31 call 0102 free call 0103");
        run("overflow-final-flush", "busy hex 33 free");
        run("overflow-then-held-again", "busy hex 33 free call 0101 busy call 0102 free");
        run("log-unopenable", "call 0101 hide LOG.TXT call 0102 call 0103 unhide LOG.TXT size LOG.TXT call 0104");
        run("log-read-only", "call 0101 attr LOG.TXT 1 call 0102 call 0103 size LOG.TXT attr LOG.TXT 0 call 0104");
        run("percent", "call 0401 busy call 0402 free call 0101");
        run("line-feeds", "call 0501 busy call 0502 free call 0101");
        run("cd-relative-log", "call 0101 cd SUB call 0102 cd .. call 0103", profile, true);
        run("cd-held-text", "busy call 0101 free cd SUB call 0102 cd ..", profile, true);
        // AH 7Fh and 06h: no rule accepts them, one starting with 06 fits no call here.
        run("unmatched-ah-flushes", "busy call 0101 call 0102 free call 7F00 size LOG.TXT call 0103");
        run("unmatched-nothing-held", "call 7F00 size LOG.TXT call 0601 size LOG.TXT call 0101",
            std::string(profile) + "0602=\"six %04X\\n\",ax\r\n");
        run("unmatched-rule-ah-flushes", "busy call 0101 free call 0601 size LOG.TXT call 0103",
            std::string(profile) + "0602=\"six %04X\\n\",ax\r\n");
        s.run();
    }
    static void TearDownTestSuite() { delete session; }

public:
    // The scenario ran cleanly: nothing on standard error, status 0.
    static const scenario& clean(const char* label) {
        const scenario& s = session->get(label);
        EXPECT_TRUE(s.ran) << label;
        EXPECT_EQ(s.error, "") << label;
        EXPECT_EQ(s.status, 0) << label;
        return s;
    }
    static dos_session* session;
};

dos_session* LogSink::session = nullptr;

// The log of both ways of the scenario: kept open and reopened.
void expect_log_both_ways(const std::string& label, const std::string& log) {
    for (const std::string& run : {label, label + "-reopen"}) {
        EXPECT_EQ(LogSink::clean(run.c_str()).read("LOG.TXT"), log) << run;
    }
}

TEST_F(LogSink, MessagesHeldWhileInDosIsSetComeBeforeTheNextOne) {
    expect_log_both_ways("busy-held-in-order", call_line("0101") + call_line("0102") + call_line("0103"));
    // Nothing reached the file until the first call made with DOS free.
    EXPECT_EQ(clean("busy-held-in-order-reopen").output, "LOG.TXT 0\r\nLOG.TXT 33\r\n");
}

TEST_F(LogSink, CriticalErrorFlagHoldsMessagesLikeInDos) {
    expect_log_both_ways("critical-error-held", call_line("0101") + call_line("0102") + call_line("0103"));
    EXPECT_EQ(clean("critical-error-held-reopen").output, "LOG.TXT 11\r\n");
}

TEST_F(LogSink, FinalFlushWritesWhatTheLastCallsLeftHeld) {
    expect_log_both_ways("busy-final-flush", call_line("0101") + call_line("0102") + call_line("0103"));
    EXPECT_EQ(clean("busy-final-flush-reopen").output, "LOG.TXT 11\r\n");
}

TEST_F(LogSink, OverflowNoticeReplacesHeldTextAndPrecedesTheNextMessage) {
    // 192 characters a message: 32 held reach 6144, the 33rd turns them into the
    // notice, the 34th and 35th are dropped.
    expect_log_both_ways("overflow-hex", call_line("0101") + notice + call_line("0199"));
    EXPECT_EQ(clean("overflow-hex-reopen").output, "LOG.TXT 11\r\n");
}

TEST_F(LogSink, OverflowTestLooksAtTheHeldLengthFrom6143On) {
    // 6142 held: one more message is still appended.
    expect_log_both_ways("held-6142-then-one-more",
                         letters(0, 32, 191) + letters(32, 1, 30) + call_line("0102") + call_line("0103"));
    // 6143 held: the next message that cannot reach the file brings the notice.
    expect_log_both_ways("held-6143-then-one-more", notice + call_line("0103"));
}

TEST_F(LogSink, FinalFlushWritesTheNotice) { expect_log_both_ways("overflow-final-flush", notice); }

TEST_F(LogSink, AfterTheNoticeIsWrittenMessagesAreHeldAgain) {
    expect_log_both_ways("overflow-then-held-again", notice + call_line("0101") + call_line("0102"));
}

TEST_F(LogSink, LogFileThatCannotBeOpenedHoldsMessagesUntilItCan) {
    // The child puts a directory in the log file's place, then the file back. The
    // kept file is written all along under the name the child gave it meanwhile.
    expect_log_both_ways("log-unopenable", call_line("0101") + call_line("0102") + call_line("0103") + call_line("0104"));
    EXPECT_EQ(clean("log-unopenable-reopen").output, "LOG.TXT 11\r\n");
}

TEST_F(LogSink, ReadOnlyLogFileHoldsMessagesUntilItIsWritableAgain) {
    // DOSBox 0.74 accepts INT 21h 4301h but keeps no attribute: then there is
    // nothing to see here (the test above covers a log file that will not open).
    // The kept file, opened before, is written all along.
    const scenario& s = clean("log-read-only-reopen");
    const std::string read_back = "LOG.TXT attr ";
    ASSERT_EQ(s.output.compare(0, read_back.size(), read_back), 0) << s.output;
    if ((std::stoi(s.output.substr(read_back.size(), 2), nullptr, 16) & 1) == 0) {
        GTEST_SKIP() << "this DOS does not keep the read-only attribute: " << s.output;
    }
    expect_log_both_ways("log-read-only", call_line("0101") + call_line("0102") + call_line("0103") + call_line("0104"));
    EXPECT_NE(s.output.find("LOG.TXT 11\r\n"), std::string::npos) << s.output;
}

TEST_F(LogSink, PercentInHeldTextIsWrittenUnchanged) {
    const std::string line = "pct %d%s%x %\r\n";
    expect_log_both_ways("percent", line + line + call_line("0101"));
}

TEST_F(LogSink, LineFeedsOfFormatAndLiteralBecomeCrLf) {
    const std::string message = "one\r\ntwo lit\r\nend|\r\n";
    expect_log_both_ways("line-feeds", message + message + call_line("0101"));
}

TEST_F(LogSink, RelativeLogNameFollowsTheCurrentDirectoryWhenReopened) {
    const scenario& s = clean("cd-relative-log-reopen");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0103"));
    EXPECT_EQ(s.read("SUB\\LOG.TXT"), call_line("0102"));
    // Kept open, the log is the file created at the start.
    const scenario& kept = clean("cd-relative-log");
    EXPECT_EQ(kept.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103"));
    EXPECT_FALSE(kept.exists("SUB\\LOG.TXT"));
}

TEST_F(LogSink, HeldTextGoesWhereTheLogNameLeadsWhenItIsWritten) {
    const scenario& s = clean("cd-held-text-reopen");
    EXPECT_TRUE(s.exists("LOG.TXT"));
    EXPECT_EQ(s.read("LOG.TXT"), "");
    EXPECT_EQ(s.read("SUB\\LOG.TXT"), call_line("0101") + call_line("0102"));
    const scenario& kept = clean("cd-held-text");
    EXPECT_EQ(kept.read("LOG.TXT"), call_line("0101") + call_line("0102"));
    EXPECT_FALSE(kept.exists("SUB\\LOG.TXT"));
}

TEST_F(LogSink, CallThatNoRuleAcceptsWritesTheHeldText) {
    // The call with AH 7Fh fits no rule and writes what is held, before the child
    // looks at the file.
    expect_log_both_ways("unmatched-ah-flushes", call_line("0101") + call_line("0102") + call_line("0103"));
    EXPECT_EQ(clean("unmatched-ah-flushes-reopen").output, "LOG.TXT 22\r\n");
}

TEST_F(LogSink, CallThatFitsNoRuleWithNothingHeldWritesNothing) {
    expect_log_both_ways("unmatched-nothing-held", call_line("0101"));
    EXPECT_EQ(clean("unmatched-nothing-held-reopen").output, "LOG.TXT 0\r\nLOG.TXT 0\r\n");
}

TEST_F(LogSink, CallWhoseAhSomeRuleAcceptsButThatFitsNoneWritesTheHeldText) {
    expect_log_both_ways("unmatched-rule-ah-flushes", call_line("0101") + call_line("0103"));
    EXPECT_EQ(clean("unmatched-rule-ah-flushes-reopen").output, "LOG.TXT 11\r\n");
}

}  // namespace
