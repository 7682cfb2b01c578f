// The stop of a run that does not end by itself (MIRVEX_STOP), through the real
// MIRVEX.EXE: the time limit, a request file, what the log and the exit status
// then hold, the vectors that the stopped program took put back, and the
// variable kept from the program.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

const char profile[] =
    "[mirvex]\r\n"
    "fold=on\r\n"
    "[mirvex.default]\r\n"
    "21=dos\r\n"
    "[dos]\r\n"
    "0B=\"21 0B input-status\\n\"\r\n"
    "4B=\"21 4B exec %s\\n\",dsdx\r\n"
    "4C=\"21 4C exit %02X\\n\",al\r\n";

class RunStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("run_stop");
        dos_session& s = *session;
        s.default_files["MIRVEX.INI"] = profile;
        s.add("time-limit", " LOG.TXT \\T\\TCHILD.EXE poll").environment["MIRVEX_STOP"] = "2";
        {
            // The file is there from the start: the first check stops the run.
            scenario& c = s.add("request-file", " LOG.TXT \\T\\TCHILD.EXE poll");
            c.files["STOP.TXT"] = "";
            c.environment["MIRVEX_STOP"] = "30 C:\\" + c.directory + "\\STOP.TXT";
        }
        {
            // The program points INT 1Ch at itself and never ends: after the stop
            // the vector is what it was before, so that nothing points into the
            // memory that DOS took back.
            scenario& c = s.add("vectors-put-back", " LOG.TXT \\T\\TCHILD.EXE poll hook");
            c.environment["MIRVEX_STOP"] = "1";
            // The monitor's own timer, disk and idle hooks are gone too.
            for (const char* vector : {"1C", "08", "13", "28"}) {
                c.batch_lines_before.push_back(std::string("\\T\\TCHILD.EXE vector ") + vector + " >> BEFORE.TXT");
                c.batch_lines_after.push_back(std::string("\\T\\TCHILD.EXE vector ") + vector + " >> AFTER.TXT");
            }
        }
        {
            // The program sets mode 13h, its own timer interrupt at four times the
            // rate and the speaker on: after the stop the machine is as before.
            scenario& c = s.add("machine-put-back", " LOG.TXT \\T\\TCHILD.EXE noisy");
            c.environment["MIRVEX_STOP"] = "1";
            c.batch_lines_before.push_back("\\T\\TCHILD.EXE machine > BEFORE.TXT");
            c.batch_lines_after.push_back("\\T\\TCHILD.EXE machine > AFTER.TXT");
        }
        s.add("not-inherited", " LOG.TXT \\T\\TCHILD.EXE getenv MIRVEX_STOP").environment["MIRVEX_STOP"] = "60";
        s.add("normal-end", " LOG.TXT \\T\\TCHILD.EXE exit 3").environment["MIRVEX_STOP"] = "60";
        s.add("bad-value", " LOG.TXT \\T\\TCHILD.EXE exit 0").environment["MIRVEX_STOP"] = "5 A.TXT B.TXT";
        s.add("bad-number", " LOG.TXT \\T\\TCHILD.EXE exit 0").environment["MIRVEX_STOP"] = "5s";
        s.run();
    }
    static void TearDownTestSuite() { delete session; }
    static const scenario& get(const char* label) { return session->get(label); }
    static dos_session* session;
};

dos_session* RunStop::session = nullptr;

// The log of a stopped poll loop: the child's start, its first input-status call
// and the count of its repeats, the exec's return and the last line.
const std::regex stopped_log(
    "21 4B exec \\\\T\\\\TCHILD\\.EXE\r\n"
    "21 0B input-status\r\n"
    "\\.\\.\\. ([0-9]+) more\r\n"
    "(mirvex: stopped (on request )?after ([0-9]+) s)\r\n");

TEST_F(RunStop, TimeLimitEndsTheProgramAtItsNextDosCallWithStatus124) {
    const scenario& s = get("time-limit");
    std::smatch m;
    std::string log = s.read("LOG.TXT");
    ASSERT_TRUE(std::regex_match(log, m, stopped_log)) << log;
    EXPECT_GT(std::stol(m[1]), 100) << "the loop ran until the stop";
    EXPECT_EQ(m[2], "mirvex: stopped after 2 s");
    EXPECT_EQ(s.error, m[2].str() + "\r\n");
    EXPECT_EQ(s.status, 124);
}

TEST_F(RunStop, RequestFileEndsTheRunWithStatus130) {
    const scenario& s = get("request-file");
    std::smatch m;
    std::string log = s.read("LOG.TXT");
    ASSERT_TRUE(std::regex_match(log, m, stopped_log)) << log;
    EXPECT_TRUE(m[3].matched) << m[2];
    EXPECT_LE(std::stol(m[4]), 1) << "checked about twice a second";
    EXPECT_EQ(s.status, 130);
}

TEST_F(RunStop, VectorsTakenByTheStoppedProgramArePutBack) {
    const scenario& s = get("vectors-put-back");
    EXPECT_EQ(s.status, 124);
    ASSERT_NE(s.read("BEFORE.TXT"), "");
    EXPECT_EQ(s.read("AFTER.TXT"), s.read("BEFORE.TXT"));
}

TEST_F(RunStop, TheVideoModeTimerAndSpeakerOfAStoppedProgramArePutBack) {
    const scenario& s = get("machine-put-back");
    EXPECT_EQ(s.status, 124);
    EXPECT_EQ(s.read("BEFORE.TXT"), "mode=0003 speaker=0 timer=bios\r\n");
    EXPECT_EQ(s.read("AFTER.TXT"), s.read("BEFORE.TXT"));
}

TEST_F(RunStop, TheProgramDoesNotInheritTheVariableAndANormalEndIsUnchanged) {
    EXPECT_EQ(get("not-inherited").output, "(none)\r\n");
    EXPECT_EQ(get("not-inherited").status, 0);
    const scenario& s = get("normal-end");
    EXPECT_EQ(s.read("LOG.TXT"), "21 4B exec \\T\\TCHILD.EXE\r\n21 4C exit 03\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 3);
}

TEST_F(RunStop, ABadValueStopsTheStartBeforeTheLogIsTouched) {
    for (const char* label : {"bad-value", "bad-number"}) {
        const scenario& s = get(label);
        EXPECT_EQ(s.error, std::string("mirvex: Bad value MIRVEX_STOP=") +
                               (label == std::string("bad-value") ? "5 A.TXT B.TXT" : "5s") + "\r\n")
            << label;
        EXPECT_EQ(s.status, 1) << label;
        EXPECT_FALSE(s.exists("LOG.TXT")) << label;
    }
}

}  // namespace
