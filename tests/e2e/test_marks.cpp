// What [mirvex] time=on, durations=on and program=on add to each message, through
// the real MIRVEX.EXE: the seconds since the run began in front of each line, the
// duration of a call at the end of its joined line, and the name of the program
// whose call it is in brackets.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char waits_ini[] =
    "[mirvex]\r\n"
    "time=on\r\n"
    "durations=on\r\n"
    "[mirvex.default]\r\n"
    "15=wait\r\n"
    "[wait]\r\n"
    "86=\"15 86 wait\\n\"\r\n"
    "[wait.result]\r\n"
    "86=\" = cf=%u\\n\",cf\r\n";

const char programs_ini[] =
    "[mirvex]\r\n"
    "program=on\r\n"
    "[mirvex.default]\r\n"
    "21=d\r\n"
    "[d]\r\n"
    "4C=\"21 4C exit %u\\n\",al\r\n"
    "62=\"21 62 get-psp %s %04X\\n\",program,psp\r\n";

TEST(Marks, TimesInFrontAndDurationsAtTheEnd) {
    dos_session s("marks_time");
    s.add("waits", " LOG.TXT \\T\\TCHILD.EXE pause 2").files["MIRVEX.INI"] = waits_ini;
    s.run();
    const scenario& run = s.get("waits");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = lines_of(run.read("LOG.TXT"));
    ASSERT_EQ(lines.size(), 2u) << run.read("LOG.TXT");
    std::vector<double> started;
    std::vector<double> durations;
    for (const std::string& line : lines) {
        // "S.mmm 15 86 wait = cf=0 <S.uuuuuu>"
        size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        EXPECT_EQ(line.substr(blank, 22), " 15 86 wait = cf=0 <0.") << line;
        EXPECT_EQ(line.find('.'), blank - 4) << line << ": three decimals";
        started.push_back(std::atof(line.substr(0, blank).c_str()));
        size_t open = line.rfind('<');
        ASSERT_NE(open, std::string::npos) << line;
        EXPECT_EQ(line.size() - open, 10u) << line << ": six decimals";
        double duration = std::atof(line.substr(open + 1).c_str());
        durations.push_back(duration);
        EXPECT_GE(duration, 0.4) << line;
        EXPECT_LE(duration, 0.8) << line;
    }
    // The second call starts once the first has lasted its time (DOSBox's BIOS
    // waits 0.49 s for half a second: nine ticks).
    EXPECT_GE(started[1] - started[0], durations[0] - 0.001) << lines[0] << "\n" << lines[1];
    EXPECT_LE(started[1] - started[0], durations[0] + 0.1) << lines[0] << "\n" << lines[1];
}

// A child's calls carry its name, the parent's its own; the operands give the same
// without the option (their code is kept for them alone).
TEST(Marks, EachLineNamesTheProgramWhoseCallItIs) {
    dos_session s("marks_program");
    s.add("programs", " LOG.TXT \\T\\RESULTC.EXE serve \\T\\TCHILD.EXE exit 7").files["MIRVEX.INI"] = programs_ini;
    s.add("operands", " LOG.TXT \\T\\RESULTC.EXE serve \\T\\TCHILD.EXE exit 7").files["MIRVEX.INI"] =
        "[mirvex.default]\r\n21=d\r\n[d]\r\n4C=\"21 4C exit %u by %s\\n\",al,program\r\n";
    s.run();
    const scenario& run = s.get("programs");
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.read("LOG.TXT"), dos_text("[TCHILD] 21 4C exit 7\n[RESULTC] 21 4C exit 7\n"));
    const scenario& operands = s.get("operands");
    EXPECT_EQ(operands.status, 7);
    EXPECT_EQ(operands.read("LOG.TXT"), dos_text("21 4C exit 7 by TCHILD\n21 4C exit 7 by RESULTC\n"));
}

// The clock behind the times and durations, read by a child that links it: in
// order, to a small part of a tick, and across a tick whose interrupt waits at the
// PIC while interrupts are off (its wrap counted from the counter alone).
TEST(Marks, TheClockReadsInOrderToAFractionOfATick) {
    dos_session s("marks_clock");
    s.add("clock", " 20000", "\\T\\CLOCKCHK.EXE");
    s.run();
    const scenario& run = s.get("clock");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.output.rfind("ok ticks=", 0), 0u) << run.output;
    size_t places = run.output.find(" places=");
    size_t blocked = run.output.find(" blocked=");
    ASSERT_NE(places, std::string::npos) << run.output;
    ASSERT_NE(blocked, std::string::npos) << run.output;
    // A tick is 54.9 ms: to the millisecond needs 55 places in one; a reading is
    // made far more often than that.
    EXPECT_GE(std::atoi(run.output.c_str() + places + 8), 55) << run.output;
    EXPECT_GE(std::atoi(run.output.c_str() + blocked + 9), 1) << run.output;
}

// The seconds of the marks, whose digits the DOS build makes in assembly.
TEST(Marks, SecondsWithTheirDecimals) {
    dos_session s("marks_digits");
    s.add("digits", " digits", "\\T\\CLOCKCHK.EXE");
    s.run();
    EXPECT_EQ(s.get("digits").output, dos_text("0/3=0.000 5\n"
                                               "5/3=0.005 5\n"
                                               "999/3=0.999 5\n"
                                               "1000/3=1.000 5\n"
                                               "12345/3=12.345 6\n"
                                               "120/6=0.000120 8\n"
                                               "1000000/6=1.000000 8\n"
                                               "3599597000/6=3599.597000 11\n"
                                               "4294967295/3=4294967.295 11\n"
                                               "7/0=7. 2\n"));
}

}  // namespace
