// Long runs through the real MIRVEX.EXE: thousands of hooked calls with DOS free
// and busy in turn, and the monitor monitoring another monitor. FAULTCHD.EXE makes
// the calls and sets DOS's InDOS byte.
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
    "02=\"b %u\\n\",bx\r\n";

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

class LongRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("long_runs");
        dos_session& s = *session;
        s.default_files["MIRVEX.INI"] = profile;
        s.add("rounds", " LOG.TXT \\T\\FAULTCHD.EXE rounds " + std::to_string(long_rounds) + " exit 9");
        s.add("monitor-of-monitor", " -outer LOG1.TXT \\MIRVEX.EXE LOG2.TXT \\T\\FAULTCHD.EXE rounds " +
                                        std::to_string(nested_rounds) + " exit 42");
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

}  // namespace
