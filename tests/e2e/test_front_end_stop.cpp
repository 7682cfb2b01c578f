// A run of bin/mirvex that is controlled from outside: stopped by --timeout or
// Ctrl-C with a complete log, a log that can be followed while the program
// runs (or goes to standard error), standard input handed to the program, and a
// front-end option given in the wrong place. TCHILD.EXE's "poll" never ends.
#include "dos_session.h"
#include "front_end_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace front_end;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The end of a stopped poll loop's log under the shipped profile: its first
// input-status call and the fold's count, the exec's return, the monitor's last
// call and the line that says why the run ended.
const std::regex stopped_end(
    "[^]*\r\n21 0B input-status[^\r]*\r\n"
    "\\.\\.\\. ([0-9]+) more\r\n"
    "21 4B00 exec \"D:\\\\TCHILD\\.EXE\" = ok\r\n"
    "21 4D get-return-code[^\r]*\r\n"
    "(mirvex: stopped (on request )?after [0-9]+ s)\r\n");

// The summary's count of 21 0B: the folded repeats and the call before them.
long summary_count(const std::string& error, const std::string& call) {
    std::smatch m;
    std::regex row("\n *([0-9]+) +[0-9]+  " + call + "\n");
    return std::regex_search(error, m, row) ? std::stol(m[1]) : -1;
}

class FrontEndStop : public FrontEnd {
protected:
    // bin/mirvex started as a shell starts a command in the foreground: a process
    // group of its own, SIGINT at its default; SIGINT goes to that group once
    // `log_name` holds something, `wait_first` seconds later. Returns the status,
    // and in *took the seconds from the signal to the end.
    int run_and_interrupt(const std::string& arguments, const std::string& log_name, double wait_first,
                          double* took, bool* log_seen_while_running) {
        std::string command = "exec env " + default_environment() + " " + front_end() + " " + arguments;
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            signal(SIGINT, SIG_DFL);
            if (chdir(directory.c_str()) != 0) _exit(99);
            int in = open("/dev/null", O_RDONLY);
            int out = open((directory / "host-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((directory / "host-stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
        setpgid(pid, pid);
        auto started = clock_type::now();
        *log_seen_while_running = false;
        while (seconds_since(started) < 30) {
            std::error_code ignored;
            if (fs::file_size(directory / log_name, ignored) > 0 && !ignored) {
                *log_seen_while_running = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(wait_first * 1000)));
        auto signalled = clock_type::now();
        kill(-pid, SIGINT);
        int rc = 0;
        waitpid(pid, &rc, 0);
        *took = seconds_since(signalled);
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

TEST_F(FrontEndStop, TimeoutEndsTheRunWithStatus124AndACompleteLog) {
    auto started = clock_type::now();
    front_end_run r = run("--timeout 2 --summary log.txt 'D:\\TCHILD.EXE' poll");
    double took = seconds_since(started);
    std::printf("--timeout 2: status %d after %.1f s\n", r.status, took);
    EXPECT_EQ(r.status, 124);
    EXPECT_LE(took, 2 + 5.0);
    std::string log = slurp(directory / "log.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m, stopped_end)) << log;
    EXPECT_EQ(m[2], "mirvex: stopped after 2 s");
    EXPECT_EQ(r.error.rfind(m[2].str() + "\r\n", 0), 0u) << r.error;
    EXPECT_EQ(summary_count(r.error, "21 0B input-status"), std::stol(m[1]) + 1) << r.error;
}

// A program that makes no DOS call when the stop comes (one waiting for a key
// inside DOS, which in DOSBox calls no idle interrupt; one in a loop of its own)
// is not ended by the monitor, and the session is ended from here; the timer
// wrote what a normal end writes first: the calls in flight, the fold's count,
// and the line that says where the program was.
TEST_F(FrontEndStop, AProgramThatMakesNoDosCallLeavesWhatWasPendingInTheLog) {
    const std::string line = "mirvex: stopped after 2 s while the program made no new DOS call\r\n";
    const struct {
        const char* command;
        std::string log_end;
    } cases[] = {
        {"'D:\\KEYWAIT.COM'", "21 09 write-string \"Press a key**\"\r\n21 08 read-char ...\r\n" + line},
        {"'D:\\TCHILD.EXE' hang 5", "21 0B input-status = not-ready\r\n... 4 more\r\n" + line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        front_end_run r = run(std::string("--timeout 2 log.txt ") + c.command);
        EXPECT_EQ(r.status, 124);
        std::string log = slurp(directory / "log.txt");
        ASSERT_GE(log.size(), c.log_end.size()) << log;
        EXPECT_EQ(log.substr(log.size() - c.log_end.size()), c.log_end) << log;
        EXPECT_NE(log.find("21 4B00 exec \"D:\\"), std::string::npos) << log;
    }
}

TEST_F(FrontEndStop, CtrlCEndsTheRunWithStatus130AndTheLogIsThereWhileItRuns) {
    double took = 0;
    bool log_seen = false;
    int status = run_and_interrupt("--summary log.txt 'D:\\TCHILD.EXE' poll", "log.txt", 1.0, &took, &log_seen);
    std::printf("Ctrl-C: status %d, %.1f s after the signal\n", status, took);
    EXPECT_TRUE(log_seen) << "the log, under its own name, was empty while the program ran";
    EXPECT_EQ(status, 130);
    EXPECT_LE(took, 5.0);
    std::string log = slurp(directory / "log.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m, stopped_end)) << log;
    EXPECT_TRUE(m[3].matched) << m[2];
    std::string error = slurp(directory / "host-stderr");
    EXPECT_EQ(summary_count(error, "21 0B input-status"), std::stol(m[1]) + 1) << error;
    EXPECT_FALSE(fs::exists(directory / "LOG.TXT")) << "one log, under the name typed";
}

// Standard input that is a pipe is the program's, to its end.
TEST_F(FrontEndStop, StandardInputFromAPipeReachesTheProgram) {
    std::string command = "cd '" + directory.string() + "' && printf 'a fox\\r\\nno\\r\\n' | env " +
                          default_environment() + " " + front_end() + " p.txt 'D:\\TCHILD.EXE' cat > out.txt 2> err.txt";
    int rc = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    EXPECT_EQ(slurp(directory / "out.txt"), "a fox\r\nno\r\n");
    EXPECT_EQ(slurp(directory / "err.txt"), "");
    // The same with FreeDOS's FIND, when the shareware collection is here.
    const char* mirror = "/work/.mirror/flynnsbit+DOS_Shareware_MyMenu/repo";
    std::string find = (directory / "FIND.COM").string();
    if (std::system(("git --git-dir=" + std::string(mirror) + " show HEAD:FDOS/BIN/FIND.COM > '" + find +
                     "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "FIND.COM not at hand";
    }
    command = "cd '" + directory.string() + "' && printf 'a fox\\r\\nno\\r\\n' | env " + default_environment() + " " +
              front_end() + " p.txt FIND.COM fox > out.txt 2> err.txt";
    rc = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    EXPECT_EQ(slurp(directory / "out.txt"), "a fox\r\n");
}

// "-" as the log: the lines on standard error as they come, the program's own
// output apart.
TEST_F(FrontEndStop, DashAsTheLogWritesItToStandardError) {
    front_end_run r = run("-files - 'D:\\TCHILD.EXE' print hi");
    EXPECT_EQ(r.output, "hi\r\n");
    EXPECT_EQ(r.error, "21 4300 get-attr \"D:\\TCHILD.EXE\" = attr=20h\r\n"
                       "21 4B00 exec \"D:\\TCHILD.EXE\" = ok\r\n");
    EXPECT_EQ(r.status, 0);
}

// Closing the window ends DOSBox at once (DOSBox's Ctrl+F9 here, which ends it
// the same way): status 129, the log under its own name as far as it was
// written, and the summary of what it holds.
TEST_F(FrontEndStop, ClosingTheWindowGivesStatus129AndTheSummaryOfTheLog) {
    if (!on_path("xvfb-run") || !on_path("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    std::string script =
        "set -u\n"
        "(env " + default_environment() + " " + front_end() +
        " --window --summary log.txt 'D:\\TCHILD.EXE' poll > out.txt 2> err.txt; echo $? > status.txt) &\n"
        "pid=$!\n"
        "window=$(timeout 30 xdotool search --sync --name DOSBox | head -n 1)\n"
        "[ -n \"$window\" ] || { echo 'no window'; kill $pid; exit 2; }\n"
        "for i in $(seq 300); do grep -qs '^21 0B input-status' log.txt && break; sleep 0.1; done\n"
        "timeout 10 xdotool windowfocus --sync \"$window\"\n"
        "xdotool key ctrl+F9\n"
        "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
        "wait $pid\n";
    int rc = run_under_xvfb(directory, script);
    EXPECT_EQ(rc, 0) << slurp(directory / "drive.log");
    EXPECT_EQ(slurp(directory / "status.txt"), "129\n") << slurp(directory / "drive.log");
    std::string error = slurp(directory / "err.txt");
    EXPECT_EQ(error.rfind("mirvex: the DOSBox window was closed before the program ended; the log holds what was "
                          "written until then\n",
                          0),
              0u)
        << error;
    EXPECT_EQ(summary_count(error, "21 0B input-status"), 1) << error;
    EXPECT_NE(error.find("in flight at the end, without a result:\n      1          21 4B00 exec\n"), std::string::npos)
        << error;
    EXPECT_NE(slurp(directory / "log.txt").find("\r\n21 0B input-status"), std::string::npos);
}

TEST_F(FrontEndStop, AFrontEndOptionAmongTheMonitorsWordsIsNamed) {
    for (const char* arguments : {"-files --summary u.txt X", "u.txt --timeout 5 X"}) {
        front_end_run r = run(arguments);
        std::string option = std::string(arguments).find("--summary") != std::string::npos ? "--summary" : "--timeout";
        EXPECT_EQ(r.error.rfind("mirvex: " + option + " is an option of bin/mirvex: front-end options come first", 0),
                  0u)
            << r.error;
        EXPECT_EQ(r.status, 125) << arguments;
        EXPECT_FALSE(fs::exists(directory / "u.txt")) << arguments;
    }
    front_end_run r = run("--timeout 0 log.txt X");
    EXPECT_EQ(r.error, "mirvex: --timeout 0: give a whole number of seconds from 1 to 65535\n");
    EXPECT_EQ(r.status, 125);
}

}  // namespace
