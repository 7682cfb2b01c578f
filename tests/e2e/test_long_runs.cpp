// Long runs through the real MIRVEX.EXE: thousands of hooked calls with DOS free
// and busy in turn, the monitor monitoring another monitor, and the folding of
// equal messages. FAULTCHD.EXE makes the calls and sets DOS's InDOS byte.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char profile[] =
    "[mirvex.default]\r\n"
    "66=sink\r\n"
    "[mirvex.outer]\r\n"
    "21=dos\r\n"
    "66=sink\r\n"
    "[dos]\r\n"
    "4B=\"exec %s\\n\",dsdx\r\n"
    "4C=\"exit %02X\\n\",al\r\n"
    "[sink]\r\n"
    "01=\"f %u\\n\",bx\r\n"
    "02=\"b %u\\n\",bx\r\n"
    "03=\"same %u\\n\",bx\r\n"
    "04=\"%191c\\n\",ax\r\n"  // 192 characters: as long as a folded message may be
    "05=\"%192c\\n\",ax\r\n";

std::string with_fold(const char* value) { return std::string("[mirvex]\r\nfold=") + value + "\r\n" + profile; }

// What `rounds N` of FAULTCHD.EXE logs: round k makes one call with DOS free ("f")
// and k mod 4 with DOS busy ("b"), all numbered in call order.
std::string rounds_log(int rounds) {
    std::string log;
    int count = 0;
    for (int k = 0; k < rounds; ++k) {
        log += "f " + std::to_string(++count) + "\n";
        for (int held = 0; held < k % 4; ++held) log += "b " + std::to_string(++count) + "\n";
    }
    return dos_text(log);
}

// The first line where two logs part, for a readable failure.
std::string first_difference(const std::string& actual, const std::string& expected) {
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    return "at byte " + std::to_string(at) + ": expected \"" + expected.substr(line_start, 24) + "\", got \"" +
           actual.substr(line_start, 24) + "\"";
}

constexpr int long_rounds = 2000;  // 5000 calls, 3000 of them held
constexpr int nested_rounds = 400;
// Under FreeDOS in QEMU every unfolded line is a real open, write and close of the
// kernel's: there the run of equal calls is shorter, so that the suite ends in time.
const int equal_calls = under_freedos() ? 3000 : 100000;

// Equal messages free and held (the last of the held run's repeats made with DOS
// free again), a 192-character one (folded) and a 193-character one (never folded),
// then numbered ones.
const char mixed_script[] = " calls 3 0300 busycalls 4 0200 calls 1 0200 calls 2 0441 calls 2 0541 rounds 2 exit 6";
const std::string line_192 = std::string(190, ' ') + "A\n";
const std::string line_193 = std::string(191, ' ') + "A\n";

class LongRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("long_runs");
        dos_session& s = *session;
        s.default_files["MIRVEX.INI"] = profile;
        s.add("rounds", " LOG.TXT \\T\\FAULTCHD.EXE rounds " + std::to_string(long_rounds) + " exit 9");
        s.add("monitor-of-monitor", " -outer LOG1.TXT \\MIRVEX.EXE LOG2.TXT \\T\\FAULTCHD.EXE rounds " +
                                        std::to_string(nested_rounds) + " exit 42");
        const std::string equal = " LOG.TXT \\T\\FAULTCHD.EXE calls " + std::to_string(equal_calls) + " 0300 exit 5";
        s.add("fold-on-equal", equal).files["MIRVEX.INI"] = with_fold("on");
        s.add("fold-off-equal", equal).files["MIRVEX.INI"] = with_fold("off");
        s.add("fold-on-rounds", " LOG.TXT \\T\\FAULTCHD.EXE rounds " + std::to_string(long_rounds) + " exit 9")
            .files["MIRVEX.INI"] = with_fold("On");
        s.add("fold-on-mixed", std::string(" LOG.TXT \\T\\FAULTCHD.EXE") + mixed_script).files["MIRVEX.INI"] =
            with_fold("on");
        s.add("fold-none-mixed", std::string(" LOG.TXT \\T\\FAULTCHD.EXE") + mixed_script);
        s.run();
    }
    static void TearDownTestSuite() { delete session; }
    static dos_session* session;
};

dos_session* LongRuns::session = nullptr;

TEST_F(LongRuns, EveryMessageOnceAndInOrderHeldOnesBeforeTheNextFreeOne) {
    const scenario& s = session->get("rounds");
    ASSERT_TRUE(s.ran);
    std::string expected = rounds_log(long_rounds);  // the last held ones by the final flush
    std::string log = s.read("LOG.TXT");
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_TRUE(log == expected) << first_difference(log, expected);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 9);
}

TEST_F(LongRuns, MonitorOfAMonitorWritesBothLogsAndPassesTheStatusThrough) {
    const scenario& s = session->get("monitor-of-monitor");
    ASSERT_TRUE(s.ran);
    std::string inner = rounds_log(nested_rounds);
    // The outer monitor sees the inner one load the child, each call after the inner
    // monitor has seen it, and both ends.
    std::string outer = dos_text("exec \\MIRVEX.EXE\nexec \\T\\FAULTCHD.EXE\n") + inner + dos_text("exit 2A\nexit 2A\n");
    std::string log2 = s.read("LOG2.TXT");
    std::string log1 = s.read("LOG1.TXT");
    EXPECT_TRUE(log2 == inner) << first_difference(log2, inner);
    EXPECT_TRUE(log1 == outer) << first_difference(log1, outer);
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 42);
}

TEST_F(LongRuns, WithFoldOnEqualCallsMakeTwoLinesAndWithFoldOffOneLineEach) {
    const scenario& on = session->get("fold-on-equal");
    ASSERT_TRUE(on.ran);
    EXPECT_EQ(on.read("LOG.TXT"), dos_text("same 0\n... " + std::to_string(equal_calls - 1) + " more\n"));
    EXPECT_EQ(on.status, 5);
    const scenario& off = session->get("fold-off-equal");
    ASSERT_TRUE(off.ran);
    std::string log = off.read("LOG.TXT");
    std::string line = dos_text("same 0\n");
    EXPECT_EQ(log.size(), line.size() * equal_calls);
    bool every_line_same = true;
    for (size_t at = 0; at + line.size() <= log.size(); at += line.size()) {
        every_line_same = every_line_same && log.compare(at, line.size(), line) == 0;
    }
    EXPECT_TRUE(every_line_same);
    EXPECT_EQ(off.status, 5);
}

TEST_F(LongRuns, FoldingLeavesALogOfDifferentMessagesAsItWasHeldOnesIncluded) {
    const scenario& s = session->get("fold-on-rounds");
    ASSERT_TRUE(s.ran);
    std::string expected = rounds_log(long_rounds);
    std::string log = s.read("LOG.TXT");
    EXPECT_TRUE(log == expected) << first_difference(log, expected);
    EXPECT_EQ(s.status, 9);
}

TEST_F(LongRuns, FoldedRunsEndAtTheNextDifferentMessageHeldOrNotAndLongOnesAreNeverFolded) {
    // Without [mirvex], every message.
    const std::string plain = "same 0\nsame 0\nsame 0\nb 0\nb 0\nb 0\nb 0\nb 0\n" + line_192 + line_192 + line_193 +
                              line_193 + "f 1\nf 2\nb 3\n";
    // The count line of the "same 0" run is held with the "b 0" run that ends it.
    const std::string folded = "same 0\n... 2 more\nb 0\n... 4 more\n" + line_192 + "... 1 more\n" + line_193 +
                               line_193 + "f 1\nf 2\nb 3\n";
    for (const auto& [label, expected] : {std::pair<const char*, std::string>{"fold-none-mixed", plain},
                                          std::pair<const char*, std::string>{"fold-on-mixed", folded}}) {
        const scenario& s = session->get(label);
        ASSERT_TRUE(s.ran) << label;
        std::string log = s.read("LOG.TXT");
        EXPECT_TRUE(log == dos_text(expected)) << label << ": " << first_difference(log, dos_text(expected));
        EXPECT_EQ(s.error, "") << label;
        EXPECT_EQ(s.status, 6) << label;
    }
}

}  // namespace
