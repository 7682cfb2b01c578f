// The idle points, under a real DOS kernel whose machine is stopped from outside
// while the program makes no DOS call: the kept log committed within about a
// second of a burst of messages, and a stop decided while the program waits for
// a key inside DOS writing what is pending. Only FreeDOS shows the first: DOSBox
// writes a file to the host through a buffer of its own that no commit empties
// (4 096 of a burst's 6 000 bytes reach the host, with or without a commit).
#include "dos_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A directory of its own with MIRVEX.EXE, the test program, the profile and a
// RUN.BAT of `lines`; the machine is stopped after `seconds`. Returns the log.
std::string log_of_killed_machine(const std::string& name, const std::string& program, const std::string& profile,
                                  const std::string& lines, int seconds) {
    const memory_configuration& memory = configuration_of_this_run();
    fs::path run = fs::path(MIRVEX_SCRATCH_DIR) / memory.name / "idle_points" / name;
    fs::remove_all(run);
    fs::create_directories(run);
    for (const std::string& file : {std::string("MIRVEX.EXE"), program}) {
        fs::copy_file(fs::path(MIRVEX_DOS_DIR) / file, run / file);
    }
    std::ofstream(run / "MIRVEX.INI", std::ios::binary) << profile;
    std::ofstream(run / "RUN.BAT", std::ios::binary) << lines;
    EXPECT_EQ(run_freedos_batch(run.string(), "RUN.BAT", memory.upper_memory, seconds), 124) << "it ended";
    return host_file_bytes((run / "LOG.TXT").string());
}

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += line;
    return text;
}

// 300 messages in well under a second, then a loop without a DOS call until the
// machine is stopped: before the timer's commit, the kernel's directory entry
// kept the size of the last commit, and the copy taken from the disk image had
// none of them.
TEST(IdlePoints, ABurstOfMessagesBeforeAHangIsOnTheDisk) {
    if (!under_freedos()) GTEST_SKIP() << "DOSBox's own buffer, not the commit, decides what reaches the host";
    std::string log = log_of_killed_machine("burst", "TCHILD.EXE",
                                            "[mirvex]\r\n"
                                            "log=keep ; fixed\r\n"
                                            "[mirvex.default]\r\n"
                                            "21=dos\r\n"
                                            "[dos]\r\n"
                                            "0B=\"21 0B input-status\\n\"\r\n",
                                            "MIRVEX.EXE LOG.TXT TCHILD.EXE hang 300\r\n", 8);
    EXPECT_EQ(log, repeated("21 0B input-status\r\n", 300));
}

// KEYWAIT waits for a key in INT 21h 08h, where FreeDOS calls its idle interrupt:
// the stop is decided there, and what a normal end writes is written (the call in
// flight, the line that says why), though the program is still inside its call
// when the machine is stopped.
TEST(IdlePoints, AStopWhileTheProgramWaitsInsideDosWritesWhatIsPending) {
    if (!under_freedos()) GTEST_SKIP() << "DOSBox calls no idle interrupt; the front end's suite has its case";
    for (const char* way : {"keep", "reopen"}) {
        SCOPED_TRACE(way);
        std::string log = log_of_killed_machine(std::string("wait_") + way, "KEYWAIT.COM",
                                                std::string("[mirvex]\r\n"
                                                            "log=") + way + " ; fixed\r\n"
                                                "[mirvex.default]\r\n"
                                                "21=dos\r\n"
                                                "[dos]\r\n"
                                                "08=\"21 08 read-char\\n\"\r\n"
                                                "[dos.result]\r\n"
                                                "08=\" = %02X\\n\",al\r\n",
                                                "SET MIRVEX_STOP=2\r\nMIRVEX.EXE LOG.TXT KEYWAIT.COM\r\n", 8);
        EXPECT_EQ(log, "21 08 read-char ...\r\nmirvex: stopped after 2 s while the program waited inside DOS\r\n");
    }
}

}  // namespace
