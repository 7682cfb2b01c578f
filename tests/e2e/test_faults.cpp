// Faults a DOS user meets, through the real MIRVEX.EXE: a program that exists but
// that DOS cannot load, and a log drive whose file calls meet a critical error.
// FAULTCHD.EXE makes the plain DOS calls and plays the failing drive; VECWRAP.EXE
// compares a vector before and after the monitor's run.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string dos_program(const std::string& name) {
    std::ifstream in(std::string(MIRVEX_DOS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A valid EXE whose PSP, image and minimum allocation make FFF0h paragraphs: more
// than there is below 1 MB. (FreeDOS adds the three in 16 bits, so a minimum of FFFFh
// would wrap round to a small block there.)
std::string too_big_program() {
    std::string bytes = dos_program("TCHILD.EXE");
    auto word = [&](int at) { return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8; };
    int image_paras = (word(4) * 512 - word(8) * 16 + 15) / 16;
    int minimum = 0xFFE0 - image_paras;
    bytes[10] = static_cast<char>(minimum & 0xFF);
    bytes[11] = static_cast<char>(minimum >> 8);
    return bytes;
}

// "-dos" hooks INT 21h and logs the run service's probes and loads; without a
// setup word the monitor hooks INT 60h, which nobody calls.
const char profile[] =
    "[mirvex.default]\r\n"
    "60=quiet\r\n"
    "[quiet]\r\n"
    "60=\"\"\r\n"
    "[mirvex.dos]\r\n"
    "21=dos\r\n"
    "[dos]\r\n"
    "4300=\"probe %s\\n\",dsdx\r\n"
    "4B=\"exec %s\\n\",dsdx\r\n"
    "[mirvex.sink]\r\n"
    "66=sink\r\n"
    "[sink]\r\n"
    "01=\"f %u\\n\",bx\r\n";

// The two ways of the log file, named as [mirvex] log= names them.
const char* const log_ways[] = {"keep", "reopen"};

std::string profile_with_log_way(const std::string& way) { return "[mirvex]\r\nlog=" + way + " ; fixed\r\n" + profile; }

// The runs of the load failures: how each is set up, what the log must hold.
struct load_case {
    const char* label;
    const char* command;
    const char* log;  // with INT 21h hooked; "%D" stands for the scenario's directory
};

const load_case load_cases[] = {
    {"too-big", "BIG.EXE", "probe BIG.EXE\nexec BIG.EXE\n"},
    {"batch-comspec-missing", "B.BAT", "probe B.BAT\nexec C:\\NOSUCH.COM\n"},
    {"network-path-passed-over", "PROG",
     "probe PROG.com\nprobe PROG.exe\nprobe PROG.bat\n"
     "probe \\\\X\\Y\\PROG.com\nprobe \\\\X\\Y\\PROG.exe\nexec \\\\X\\Y\\PROG.exe\n"
     "probe C:\\%D\\BIN\\PROG.com\nprobe C:\\%D\\BIN\\PROG.exe\nexec C:\\%D\\BIN\\PROG.exe\n"},
};

std::string with_directory(std::string text, const std::string& directory) {
    for (size_t at = text.find("%D"); at != std::string::npos; at = text.find("%D")) text.replace(at, 2, directory);
    return text;
}

// FreeDOS answers the first probe of \\X\Y with an error other than "not found" (no
// network there): the directory is passed over at once, without the load.
std::string expected_log(const load_case& c, const std::string& directory) {
    std::string log = with_directory(c.log, directory);
    const std::string network_load = "probe \\\\X\\Y\\PROG.exe\nexec \\\\X\\Y\\PROG.exe\n";
    size_t at = log.find(network_load);
    if (under_freedos() && at != std::string::npos) log.erase(at, network_load.size());
    return dos_text(log);
}

bool is_network_case(const load_case& c) { return std::string(c.label) == "network-path-passed-over"; }

class Faults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("faults");
        dos_session& s = *session;
        s.default_files["MIRVEX.INI"] = profile;
        for (const load_case& c : load_cases) {
            for (bool hooked : {false, true}) {
                std::string label = std::string(c.label) + (hooked ? "-hooked" : "-plain");
                std::string tail = std::string(hooked ? " 21 \\MIRVEX.EXE -dos" : " 60 \\MIRVEX.EXE") + " LOG.TXT " + c.command;
                if (is_network_case(c)) tail += " print net";
                scenario& run = s.add(label, tail, "\\T\\VECWRAP.EXE");
                // A failed load must not report the exit code of whatever ran before.
                run.batch_lines_before.push_back("\\T\\TCHILD.EXE exit 77");
                run.files["BIG.EXE"] = too_big_program();
                run.files["B.BAT"] = "@echo off\r\n\\T\\TCHILD.EXE print batch\r\n";
                run.environment["COMSPEC"] = "C:\\NOSUCH.COM";
                if (is_network_case(c)) {
                    run.files["BIN\\PROG.EXE"] = dos_program("TCHILD.EXE");
                    run.environment["PATH"] = "\\\\X\\Y;C:\\" + run.directory + "\\BIN";
                    // DOSBox finds \\X\Y on the current drive.
                    run.batch_lines_before.push_back("mkdir \\X");
                    run.batch_lines_before.push_back("mkdir \\X\\Y");
                    run.batch_lines_before.push_back("copy BIG.EXE \\X\\Y\\PROG.EXE");
                }
            }
        }
        // The same loads made by a plain child: DOSBox answers them with carry and
        // the error code, also through the monitor's INT 21h hook.
        for (bool hooked : {false, true}) {
            scenario& run = s.add(hooked ? "plain-exec-hooked" : "plain-exec-alone",
                                  std::string(hooked ? " -dos LOG.TXT \\T\\FAULTCHD.EXE" : "") +
                                      " exec BIG.EXE exec NOSUCH.EXE exec \\T\\TCHILD.EXE",
                                  hooked ? "\\MIRVEX.EXE" : "\\T\\FAULTCHD.EXE");
            run.files["BIG.EXE"] = too_big_program();
        }
        // FAULTCHD.EXE plays a drive whose opens or writes meet a critical error,
        // with the log file kept open and opened at every message.
        const std::string drive_script = " catch24 vector24 2 drive %M vector24 3 drive fine vector24 2 exit 3";
        for (const char* way : log_ways) {
            for (const char* mode : {"opens", "writes", "opens-nofail"}) {
                std::string script = drive_script;
                script.replace(script.find("%M"), 2, mode);
                scenario& run = s.add(std::string("drive-fails-") + mode + "-" + way,
                                      " -sink LOG.TXT \\T\\FAULTCHD.EXE" + script);
                run.files["MIRVEX.INI"] = profile_with_log_way(way);
            }
            // A drive taken out while the log file is in use, and put back: a kept
            // file's writes fail, then its opens, as with reopening.
            scenario& gone = s.add(std::string("drive-gone-") + way,
                                   " -sink LOG.TXT \\T\\FAULTCHD.EXE vector24 2 drive gone vector24 5 wait 50"
                                   " vector24 2 drive fine vector24 1 wait 50 vector24 1");  // at most 126 characters
            gone.files["MIRVEX.INI"] = profile_with_log_way(way);
            // A child that takes every handle, overflows the held text, frees its
            // handles and makes one more logged call: that message is written.
            scenario& handles = s.add(std::string("no-handle-overflow-") + way,
                                      " -sink LOG.TXT \\T\\FAULTCHD.EXE handles take timed 1100 handles free"
                                      " vector24 1 exit 3");
            handles.files["MIRVEX.INI"] = profile_with_log_way(way);
        }
        // A drive that stays dead: after three failed tries the next waits about a
        // second (20 ticks are waited here), while the messages are held. (A kept
        // file's first try is its write, then its opens.)
        // The waits are well over the monitor's second (18 ticks), so that a failed
        // try that a loaded host makes take longer still leaves room for the next.
        s.add("drive-dead-retries", " -sink LOG.TXT \\T\\FAULTCHD.EXE drive gone vector24 5 wait 50 vector24 2"
                                    " drive fine vector24 1 wait 50 vector24 1 exit 3");
        s.add("drive-dead-overflow", " -sink LOG.TXT \\T\\FAULTCHD.EXE catch24 drive gone timed 1100 drive fine"
                                     " wait 20 vector24 1 exit 3");
        s.add("drive-fails-alone", " catch24 drive opens create X.TXT drive fine", "\\T\\FAULTCHD.EXE");
        s.run();
    }
    static void TearDownTestSuite() { delete session; }
    static const scenario& get(const std::string& label) { return session->get(label); }
    static dos_session* session;
};

dos_session* Faults::session = nullptr;

TEST_F(Faults, ProgramThatDosCannotLoadIsUnableToSpawnWithVectorsRestored) {
    for (const load_case& c : load_cases) {
        for (bool hooked : {false, true}) {
            std::string label = std::string(c.label) + (hooked ? "-hooked" : "-plain");
            const scenario& s = get(label);
            ASSERT_TRUE(s.ran) << label;
            std::string vector = hooked ? "vector 21 restored\n" : "vector 60 restored\n";
            if (is_network_case(c)) {
                // Passed over for the next directory of PATH, where the program runs.
                EXPECT_EQ(s.output, dos_text("net\n" + vector)) << label;
                EXPECT_EQ(s.error, "") << label;
                EXPECT_EQ(s.status, 0) << label;
            } else {
                EXPECT_EQ(s.output, dos_text(vector)) << label;
                EXPECT_EQ(s.error, dos_text(std::string("mirvex: Unable to spawn ") + c.command + "\n")) << label;
                EXPECT_EQ(s.status, 1) << label;
            }
            EXPECT_EQ(s.read("LOG.TXT"), hooked ? expected_log(c, s.directory) : "") << label;
        }
    }
}

TEST_F(Faults, PlainChildGetsCarryAndTheErrorCodeWithAndWithoutTheMonitor) {
    const std::string expected =
        "exec BIG.EXE: error 8\n"
        "exec NOSUCH.EXE: error 2\n"
        "exec \\T\\TCHILD.EXE: return word 0000\n";
    for (const char* label : {"plain-exec-alone", "plain-exec-hooked"}) {
        const scenario& s = get(label);
        EXPECT_EQ(s.output, dos_text(expected)) << label;
        EXPECT_EQ(s.error, "") << label;
        EXPECT_EQ(s.status, 0) << label;
    }
    EXPECT_EQ(get("plain-exec-hooked").read("LOG.TXT"),
              dos_text("probe \\T\\FAULTCHD.EXE\nexec \\T\\FAULTCHD.EXE\n"
                       "exec BIG.EXE\nexec NOSUCH.EXE\nexec \\T\\TCHILD.EXE\n"));
}

std::string sink_lines(const std::vector<int>& counts) {
    std::string text;
    for (int count : counts) text += "f " + std::to_string(count) + "\n";
    return dos_text(text);
}

TEST_F(Faults, CriticalErrorInTheLogFilesCallsAsksNothingAndEndsNothing) {
    struct drive_case {
        const char* mode;
        const char* way;
        const char* answers;      // how the critical errors were answered
        std::vector<int> logged;  // of calls 1 to 7; calls 3 to 5 meet the failing drive
    };
    const drive_case cases[] = {
        // The messages wait until the log file opens again.
        {"opens", "reopen", "3, answered fail 3, otherwise 0", {1, 2, 3, 4, 5, 6, 7}},
        // Errors of the write are not looked at: those messages are lost.
        {"writes", "reopen", "3, answered fail 3, otherwise 0", {1, 2, 6, 7}},
        // Where DOS allows no "fail" the answer is "ignore", never "abort".
        {"opens-nofail", "reopen", "3, answered fail 0, otherwise 3", {1, 2, 3, 4, 5, 6, 7}},
        // The kept file, open since call 1, needs no open.
        {"opens", "keep", "0, answered fail 0, otherwise 0", {1, 2, 3, 4, 5, 6, 7}},
        // A message of which nothing reached the file is held: after three failed
        // writes the next try waits, so 6 and 7 are held too, and the end writes them.
        {"writes", "keep", "3, answered fail 3, otherwise 0", {1, 2, 3, 4, 5, 6, 7}},
        {"opens-nofail", "keep", "0, answered fail 0, otherwise 0", {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const drive_case& c : cases) {
        std::string label = std::string("drive-fails-") + c.mode + "-" + c.way;
        const scenario& s = get(label);
        // The child's own INT 24h handler is never reached, and the vector is the
        // child's again after every message.
        EXPECT_EQ(s.output, dos_text(std::string("int 24h vector kept over 2 calls\n"
                                                 "int 24h vector kept over 3 calls\n"
                                                 "critical errors ") +
                                     c.answers + ", our int 24h handler ran 0 time(s)\n" +
                                     "int 24h vector kept over 2 calls\n"))
            << label;
        EXPECT_EQ(s.read("LOG.TXT"), sink_lines(c.logged)) << label;
        EXPECT_EQ(s.error, "") << label;
        EXPECT_EQ(s.status, 3) << label;
    }
}

TEST_F(Faults, DriveTakenOutAndPutBackLosesNoMessageEitherWay) {
    for (const char* way : log_ways) {
        const scenario& s = get(std::string("drive-gone-") + way);
        // Calls 3 to 5 fail (kept: the write of 3, then the opens); 6 and 7 wait; 8,
        // some seconds later, tries once more; 9 and 10 (the drive back) wait; 11,
        // some seconds later, writes them all.
        EXPECT_EQ(s.output, dos_text("int 24h vector kept over 2 calls\n"
                                     "int 24h vector kept over 5 calls\n"
                                     "int 24h vector kept over 2 calls\n"
                                     "critical errors 4, answered fail 4, otherwise 0, our int 24h handler ran 0 time(s)\n"
                                     "int 24h vector kept over 1 calls\n"
                                     "int 24h vector kept over 1 calls\n"))
            << way;
        EXPECT_EQ(s.read("LOG.TXT"), sink_lines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << way;
        EXPECT_EQ(s.status, 0) << way;
    }
}

TEST_F(Faults, MessageAfterTheHandlesAreFreedIsWrittenAtOnce) {
    for (const char* way : log_ways) {
        const scenario& s = get(std::string("no-handle-overflow-") + way);
        EXPECT_EQ(s.output.substr(0, s.output.find("1100 calls")), dos_text("handles taken, then error 4\n")) << way;
        if (std::string(way) == "keep") {
            // The kept file is in the monitor's own handle table: nothing waits.
            std::vector<int> every;
            for (int n = 1; n <= 1101; ++n) every.push_back(n);
            EXPECT_EQ(s.read("LOG.TXT"), sink_lines(every)) << way;
        } else {
            // Opens that fail for want of a handle never bring the wait.
            EXPECT_EQ(s.read("LOG.TXT"), dos_text("\n\nmirvex: Buffer overflow, trell messages lost\n\nf 1101\n"))
                << way;
        }
        EXPECT_EQ(s.status, 3) << way;
    }
}

TEST_F(Faults, DeadDriveIsTriedAgainOnlyAfterAboutASecondWhileMessagesWait) {
    const scenario& s = get("drive-dead-retries");
    // Calls 1 to 3 try the open; 4 and 5 wait; 6, some seconds later, tries once
    // more; 7 and 8 (the drive back) wait; 9, some seconds later, opens the file.
    EXPECT_EQ(s.output, dos_text("int 24h vector kept over 5 calls\n"
                                 "int 24h vector kept over 2 calls\n"
                                 "critical errors 4, answered fail 4, otherwise 0, our int 24h handler ran 0 time(s)\n"
                                 "int 24h vector kept over 1 calls\n"
                                 "int 24h vector kept over 1 calls\n"));
    EXPECT_EQ(s.read("LOG.TXT"), sink_lines({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 3);
}

TEST_F(Faults, DeadDriveHoldsMessagesUpToTheOverflowNoticeAndTriesAboutOnceASecond) {
    const scenario& s = get("drive-dead-overflow");
    unsigned calls = 0, ticks = 0, errors = 0, failed = 0;
    ASSERT_EQ(std::sscanf(s.output.c_str(), "%u calls: %u ticks\r\ncritical errors %u, answered fail %u", &calls, &ticks,
                          &errors, &failed),
              4)
        << s.output;
    EXPECT_EQ(calls, 1100u);
    EXPECT_EQ(failed, errors);
    EXPECT_GE(errors, 3u);
    EXPECT_LE(errors, 3 + ticks / 18 + 1) << ticks << " ticks";
    // Calls 1 to 1036 hold 6145 characters; 1037 brings the notice, 1038 to 1100
    // are dropped, and 1101, once the drive is back and a second has passed, writes.
    EXPECT_EQ(s.read("LOG.TXT"), dos_text("\n\nmirvex: Buffer overflow, trell messages lost\n\nf 1101\n"));
    EXPECT_EQ(s.status, 3);
}

TEST_F(Faults, PlayedDriveReachesTheChildsOwnHandlerWithoutTheMonitor) {
    EXPECT_EQ(get("drive-fails-alone").output,
              dos_text("create X.TXT: error 83, our int 24h handler ran 1 time(s)\n"
                       "critical errors 1, answered fail 1, otherwise 0, our int 24h handler ran 1 time(s)\n"));
}

}  // namespace
