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
        auto run = [&](const char* label, const std::string& script) -> scenario& {
            return s.add(label, child + script);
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
        run("cd-relative-log", "call 0101 cd SUB call 0102 cd .. call 0103").files["SUB\\KEEP.TXT"] = "";
        run("cd-held-text", "busy call 0101 free cd SUB call 0102 cd ..").files["SUB\\KEEP.TXT"] = "";
        // AH 7Fh and 06h: no rule accepts them, one starting with 06 fits no call here.
        run("unmatched-ah-flushes", "busy call 0101 call 0102 free call 7F00 size LOG.TXT call 0103");
        run("unmatched-nothing-held", "call 7F00 size LOG.TXT call 0601 size LOG.TXT call 0101")
            .files["MIRVEX.INI"] = std::string(profile) + "0602=\"six %04X\\n\",ax\r\n";
        run("unmatched-rule-ah-flushes", "busy call 0101 free call 0601 size LOG.TXT call 0103")
            .files["MIRVEX.INI"] = std::string(profile) + "0602=\"six %04X\\n\",ax\r\n";
        s.run();
    }
    static void TearDownTestSuite() { delete session; }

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

TEST_F(LogSink, MessagesHeldWhileInDosIsSetComeBeforeTheNextOne) {
    const scenario& s = clean("busy-held-in-order");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103"));
    // Nothing reached the file until the first call made with DOS free.
    EXPECT_EQ(s.output, "LOG.TXT 0\r\nLOG.TXT 33\r\n");
}

TEST_F(LogSink, CriticalErrorFlagHoldsMessagesLikeInDos) {
    const scenario& s = clean("critical-error-held");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103"));
    EXPECT_EQ(s.output, "LOG.TXT 11\r\n");
}

TEST_F(LogSink, FinalFlushWritesWhatTheLastCallsLeftHeld) {
    const scenario& s = clean("busy-final-flush");
    EXPECT_EQ(s.output, "LOG.TXT 11\r\n");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103"));
}

TEST_F(LogSink, OverflowNoticeReplacesHeldTextAndPrecedesTheNextMessage) {
    // 192 characters a message: 32 held reach 6144, the 33rd turns them into the
    // notice, the 34th and 35th are dropped.
    const scenario& s = clean("overflow-hex");
    EXPECT_EQ(s.output, "LOG.TXT 11\r\n");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + notice + call_line("0199"));
}

TEST_F(LogSink, OverflowTestLooksAtTheHeldLengthFrom6143On) {
    // 6142 held: one more message is still appended.
    EXPECT_EQ(clean("held-6142-then-one-more").read("LOG.TXT"),
              letters(0, 32, 191) + letters(32, 1, 30) + call_line("0102") + call_line("0103"));
    // 6143 held: the next message that cannot reach the file brings the notice.
    EXPECT_EQ(clean("held-6143-then-one-more").read("LOG.TXT"), notice + call_line("0103"));
}

TEST_F(LogSink, FinalFlushWritesTheNotice) {
    EXPECT_EQ(clean("overflow-final-flush").read("LOG.TXT"), notice);
}

TEST_F(LogSink, AfterTheNoticeIsWrittenMessagesAreHeldAgain) {
    EXPECT_EQ(clean("overflow-then-held-again").read("LOG.TXT"), notice + call_line("0101") + call_line("0102"));
}

TEST_F(LogSink, LogFileThatCannotBeOpenedHoldsMessagesUntilItCan) {
    // The child puts a directory in the log file's place, then the file back.
    const scenario& s = clean("log-unopenable");
    EXPECT_EQ(s.output, "LOG.TXT 11\r\n");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103") + call_line("0104"));
}

TEST_F(LogSink, ReadOnlyLogFileHoldsMessagesUntilItIsWritableAgain) {
    // DOSBox 0.74 accepts INT 21h 4301h but keeps no attribute: then there is
    // nothing to see here (the test above covers a log file that will not open).
    const scenario& s = clean("log-read-only");
    const std::string read_back = "LOG.TXT attr ";
    ASSERT_EQ(s.output.compare(0, read_back.size(), read_back), 0) << s.output;
    if ((std::stoi(s.output.substr(read_back.size(), 2), nullptr, 16) & 1) == 0) {
        GTEST_SKIP() << "this DOS does not keep the read-only attribute: " << s.output;
    }
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103") + call_line("0104"));
    EXPECT_NE(s.output.find("LOG.TXT 11\r\n"), std::string::npos) << s.output;
}

TEST_F(LogSink, PercentInHeldTextIsWrittenUnchanged) {
    const std::string line = "pct %d%s%x %\r\n";
    EXPECT_EQ(clean("percent").read("LOG.TXT"), line + line + call_line("0101"));
}

TEST_F(LogSink, LineFeedsOfFormatAndLiteralBecomeCrLf) {
    const std::string message = "one\r\ntwo lit\r\nend|\r\n";
    EXPECT_EQ(clean("line-feeds").read("LOG.TXT"), message + message + call_line("0101"));
}

TEST_F(LogSink, RelativeLogNameFollowsTheCurrentDirectory) {
    const scenario& s = clean("cd-relative-log");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0103"));
    EXPECT_EQ(s.read("SUB\\LOG.TXT"), call_line("0102"));
}

TEST_F(LogSink, HeldTextGoesWhereTheLogNameLeadsWhenItIsWritten) {
    const scenario& s = clean("cd-held-text");
    EXPECT_TRUE(s.exists("LOG.TXT"));
    EXPECT_EQ(s.read("LOG.TXT"), "");
    EXPECT_EQ(s.read("SUB\\LOG.TXT"), call_line("0101") + call_line("0102"));
}

TEST_F(LogSink, CallThatNoRuleAcceptsWritesTheHeldText) {
    // The call with AH 7Fh fits no rule and writes what is held, before the child
    // looks at the file.
    const scenario& s = clean("unmatched-ah-flushes");
    EXPECT_EQ(s.output, "LOG.TXT 22\r\n");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0102") + call_line("0103"));
}

TEST_F(LogSink, CallThatFitsNoRuleWithNothingHeldWritesNothing) {
    const scenario& s = clean("unmatched-nothing-held");
    EXPECT_EQ(s.output, "LOG.TXT 0\r\nLOG.TXT 0\r\n");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101"));
}

TEST_F(LogSink, CallWhoseAhSomeRuleAcceptsButThatFitsNoneWritesTheHeldText) {
    const scenario& s = clean("unmatched-rule-ah-flushes");
    EXPECT_EQ(s.output, "LOG.TXT 11\r\n");
    EXPECT_EQ(s.read("LOG.TXT"), call_line("0101") + call_line("0103"));
}

}  // namespace
