// bin/mirvex's session as a whole: the call table of --summary, the conventional
// memory that the child gets, and the DOSBox window with a display.
#include "dos_session.h"
#include "front_end_support.h"

#include <cstdio>
#include <regex>
#include <utility>
#include <vector>

namespace {

using namespace front_end;

// ---- --summary -----------------------------------------------------------------

// FAMILY.EXE's "files" script under the shipped profile, from the monitor's probe
// of the program to its question for the return code: by count, then by name.
const char shipped_files_summary[] =
    "  calls  failed  call\n"
    "      2       1  21 3D00 open\n"
    "      2       0  21 3E close\n"
    "      2       0  21 4300 get-attr\n"
    "      2       0  21 4301 set-attr\n"
    "      1       0  21 30 get-version\n"
    "      1       0  21 3C create\n"
    "      1       0  21 3F read\n"
    "      1       0  21 40 write\n"
    "      1       0  21 41 delete\n"
    "      1       0  21 4200 seek\n"
    "      1       0  21 4A resize\n"
    "      1       0  21 4B00 exec\n"
    "      1       0  21 4C exit\n"
    "      1       0  21 4D get-return-code\n"
    "      1       0  21 4E find-first\n"
    "      1       1  21 4F find-next\n"
    "      1       0  21 56 rename\n"
    "     21       2  total\n"
    "  calls      read   written  file\n"
    "      5         5         5  DATA.DAT\n";

// Lines in the shipped profile's shape with a result after " = ", written here by
// hand: a result that says error fails the call; "error-free", or an error in
// the call's own text, does not. The exit line has another shape.
const char result_profile[] =
    "[mirvex.default]\r\n"
    "21=dos\r\n"
    "[dos]\r\n"
    "3C=\"21 3C create \\\"%s\\\" = h=5\\n\",dsdx\r\n"
    "3D=\"21 3D00 open \\\"%s\\\" read = error 2 file-not-found\\n\",dsdx\r\n"
    "3E=\"21 3E close h=%u = error 6 invalid-handle\\n\",bx\r\n"
    "40=\"21 40 write h=%u = error-free\\n\",bx\r\n"
    "41=\"21 41 delete \\\"error\\\" = 0\\n\"\r\n"
    "4C=\"exit code %u = error\\n\",al\r\n"
    "?\?=\"21 %02X call\\n\",ah\r\n";

const char result_summary[] =
    "  calls  failed  call\n"
    "      4       0  21 43 call\n"
    "      2       2  21 3D00 open\n"
    "      2       2  21 3E close\n"
    "      1       0  21 30 call\n"
    "      1       0  21 3C create\n"
    "      1       0  21 3F call\n"
    "      1       0  21 40 write\n"
    "      1       0  21 41 delete\n"
    "      1       0  21 42 call\n"
    "      1       0  21 4A call\n"
    "      1       0  21 4B call\n"
    "      1       0  21 4D call\n"
    "      1       0  21 4E call\n"
    "      1       0  21 4F call\n"
    "      1       0  21 56 call\n"
    "      1       1  other\n"
    "     21       5  total\n";

// FAMILY.EXE's "xms" script under -memory: the XMS driver's lines are calls too,
// and the second free, whose result is an error, failed.
const char shipped_xms_summary[] =
    "  calls  failed  call\n"
    "      2       1  XMS 0A free\n"
    "      2       0  XMS 0B move\n"
    "      1       0  21 4A resize\n"
    "      1       0  2F 4300 xms-check\n"
    "      1       0  2F 4310 xms-entry\n"
    "      1       0  XMS 00 version\n"
    "      1       0  XMS 08 query-free\n"
    "      1       0  XMS 09 alloc\n"
    "     10       1  total\n";

const char other_shape_profile[] =
    "[mirvex.default]\r\n"
    "21=dos\r\n"
    "[dos]\r\n"
    "?\?=\"int %02X ax=%04X\\n\",intno,ax\r\n";

// A log with the stamps of the files it names (a find-first's date and time) made
// equal, for the logs of two runs.
std::string without_file_times(const std::string& log) {
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(log, stamp, "YYYY-MM-DD HH:MM:SS");
}

TEST_F(FrontEnd, SummaryTableOfTheLogOnStandardError) {
    struct summary_case {
        const char* label;
        const char* profile;  // nullptr: the shipped one
        const char* arguments;
        const char* table;
    };
    const summary_case cases[] = {
        {"shipped profile", nullptr, "log.txt 'D:\\FAMILY.EXE' files", shipped_files_summary},
        {"results", result_profile, "log.txt 'D:\\FAMILY.EXE' files", result_summary},
        {"the XMS driver", nullptr, "-memory log.txt 'D:\\FAMILY.EXE' xms", shipped_xms_summary},
        {"another shape", other_shape_profile, "log.txt 'D:\\FAMILY.EXE' files",
         "  calls  failed  call\n"
         "     21       0  other\n"
         "     21       0  total\n"},
    };
    for (const auto& c : cases) {
        fs::remove(directory / "mirvex.ini");
        if (c.profile != nullptr) spit(directory / "mirvex.ini", c.profile);
        front_end_run plain = run(c.arguments);
        std::string log = slurp(directory / "log.txt");
        front_end_run summarized = run(std::string("--summary ") + c.arguments);
        EXPECT_EQ(summarized.output, plain.output) << c.label;
        EXPECT_EQ(summarized.error, plain.error + c.table) << c.label;
        EXPECT_EQ(summarized.status, 3) << c.label;
        EXPECT_EQ(without_file_times(slurp(directory / "log.txt")), without_file_times(log))
            << c.label << ": the log stays as written";
    }
}

// Wolfenstein 3D (MIRVEX_GAMES) asks the XMS driver for its memory at its start
// and takes it all: under -memory the driver's calls are in its log, and the game
// goes on to wait at its title, where the time limit ends the run.
TEST_F(FrontEnd, AGamesUseOfTheXmsDriverIsInItsMemoryLog) {
    const fs::path game = fs::path(games_folder()) / "Wolfenstein 3d";
    if (games_folder().empty() || !fs::exists(game / "WOLF3D.EXE")) {
        GTEST_SKIP() << "no MIRVEX_GAMES/Wolfenstein 3d/WOLF3D.EXE";
    }
    front_end_run r = run("--headless --timeout 8 --in-program-dir -memory log.txt '" + (game / "WOLF3D.EXE").string() + "'");
    EXPECT_EQ(r.status, 124) << r.error;
    std::string log = slurp(directory / "log.txt");
    std::smatch found;
    EXPECT_TRUE(std::regex_search(log, found, std::regex("XMS 08 query-free = largest ([0-9]+) KB total [0-9]+ KB\r?\n"
                                                         "XMS 09 alloc ([0-9]+) KB = handle=[0-9]+\r?\n")))
        << log;
    EXPECT_EQ(found[1], found[2]) << log;
}

// Without a log there is no table: the monitor's usage error alone.
TEST_F(FrontEnd, NoSummaryWithoutALog) {
    front_end_run r = run("--summary nodir/log.txt 'D:\\TCHILD.EXE' exit 0");
    EXPECT_EQ(r.error, "mirvex: Can't open nodir/log.txt: no such directory nodir\n");
    EXPECT_EQ(r.status, 1);
}

// ---- Memory --------------------------------------------------------------------

// The child's largest free block (TCHILD's "mem") in a session of DOSBox with the
// front end's memory settings: `commands` run from drive C: (the test's directory),
// with the DOS programs on D:.
long largest_block_in_dosbox(const fs::path& directory, bool upper_memory, const std::string& commands) {
    spit(directory / "plain.conf", std::string("[dos]\nxms=true\nems=true\numb=") + (upper_memory ? "true" : "false") +
                                       "\n[mixer]\nnosound=true\n");
    fs::remove(directory / "OUT.TXT");
    std::string command = "cd '" + directory.string() +
                          "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf plain.conf "
                          "-noconsole -c 'mount c \"" + directory.string() + "\"' -c 'mount d \"" + MIRVEX_DOS_DIR +
                          "\"' -c 'c:' " + commands + " -c exit > dosbox.log 2>&1 < /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return std::atol(read_case_blind(directory, "OUT.TXT").c_str());
}

// The capture side (RUNNER.EXE, loaded high as bin/mirvex loads it) keeps at most
// 1 KB of conventional memory; with upper memory the child under bin/mirvex gets
// within 1 KB of what it gets alone. The figures go to the test's output.
TEST_F(FrontEnd, ChildGetsTheMemoryItWouldGetAlone) {
    const char unhooked_profile[] = "[mirvex.default]\r\n-21=dos\r\n[dos]\r\n?\?=\"x\\n\"\r\n";
    for (bool upper_memory : {true, false}) {
        const char* name = upper_memory ? "with upper memory" : "without upper memory";
        long alone = largest_block_in_dosbox(directory, upper_memory, "-c 'D:\\TCHILD.EXE mem > C:\\OUT.TXT'");
        spit(directory / "CMD.TXT", "D:\\TCHILD.EXE\r\n mem\r\nlow\r\n");
        long runner = largest_block_in_dosbox(directory, upper_memory, "-c 'lh D:\\RUNNER.EXE C:\\'");
        spit(directory / "umb.conf", std::string("[dos]\numb=") + (upper_memory ? "true" : "false") + "\n");
        std::string environment = "MIRVEX_DOSBOX_CONF='" + (directory / "umb.conf").string() + "' " + default_environment();
        spit(directory / "mirvex.ini", unhooked_profile);
        front_end_run unhooked = run("log.txt 'D:\\TCHILD.EXE' mem", environment);
        fs::remove(directory / "mirvex.ini");
        front_end_run shipped = run("log.txt 'D:\\TCHILD.EXE' mem", environment);
        long under_unhooked = std::atol(unhooked.output.c_str());
        long under_shipped = std::atol(shipped.output.c_str());
        std::printf("largest free block %s: alone %ld, under RUNNER.EXE %ld (%ld less), under bin/mirvex %ld "
                    "(%ld less) with a profile that hooks nothing, %ld (%ld less) with the shipped one\n",
                    name, alone, runner, alone - runner, under_unhooked, alone - under_unhooked, under_shipped,
                    alone - under_shipped);
        ASSERT_GT(alone, 500000) << name;
        EXPECT_LE(alone - runner, 1024) << name;
        EXPECT_GE(alone - runner, 0) << name;
        if (upper_memory) {
            EXPECT_LE(alone - under_unhooked, 1024) << name;
            // The shipped default setup, with the answers of every call and the
            // files behind handles, no longer fits the 64 KB upper block whole: its
            // resident code (about 27 KB, 816 bytes of it the idle points' since
            // they came, 27 408 bytes kept before them, and 320 the starts of the
            // rule walks' since those came: 28 336 now) goes to the top of
            // conventional memory.
            EXPECT_LE(alone - under_shipped, 29 * 1024) << name;
        }
    }
}

// ---- The window ----------------------------------------------------------------


// KEYWAIT.COM waits for a key in the DOSBox window, gets a blank from xdotool and
// ends with its code (32); DOSBox's own screenshot (Ctrl+F5) shows the window.
// The window comes with --window, and by itself when standard input, output and
// error are a terminal (script's). Every wait is bounded.
TEST_F(FrontEnd, WindowUnderXvfbTakesAKeyAndTheRunIsTraced) {
    if (!on_path("xvfb-run") || !on_path("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    spit(directory / "window.conf", "[dosbox]\ncaptures=" + (directory / "capture").string() + "\n");
    std::string environment =
        "MIRVEX_TIMEOUT=60 MIRVEX_DOSBOX_CONF='" + (directory / "window.conf").string() + "' " + default_environment();
    std::string monitored = front_end() + " log.txt 'D:\\KEYWAIT.COM'";
    // The script watches the log while the program waits for the key: every line on
    // disk at once takes log=reopen (a file kept open reaches the disk at its commits).
    std::string shipped = slurp(fs::path(MIRVEX_SOURCE_DIR) / "profiles" / "MIRVEX.INI");
    size_t way = shipped.find("\nlog=keep");
    ASSERT_NE(way, std::string::npos);
    spit(directory / "mirvex.ini", shipped.replace(way + 1, 8, "log=reopen"));
    // How it is started, and what its standard output is: a file, written at the
    // end; a terminal (script's, whose output turns LF into CR LF), as it happens.
    struct launch {
        const char* label;
        std::string command;
        const char* output;
        bool output_before_the_key;
    };
    std::vector<launch> launches = {
        {"--window",
         "env " + environment + " " + front_end() + " --window log.txt 'D:\\KEYWAIT.COM' > out.txt 2> err.txt; "
         "echo $? > status.txt",
         "Press a key\r\n", false},
    };
    if (on_path("script")) {
        launches.push_back({"a terminal",
                            "env " + environment + " script -qec " +
                                shell_word(monitored + "; echo $? > status.txt") + " /dev/null > out.txt",
                            "Press a key\r\r\n", true});
    }
    for (const auto& [label, command, output, output_before_the_key] : launches) {
        fs::remove_all(directory / "capture");
        fs::create_directories(directory / "capture");
        for (const char* file : {"log.txt", "status.txt", "out.txt", "err.txt", "output-before-the-key"}) {
            fs::remove(directory / file);
        }
        std::string script =
            "set -u\n"
            "(" + command + ") &\n"
            "pid=$!\n"
            "waited() { for i in $(seq 300); do eval \"$1\" && return 0; sleep 0.1; done; return 1; }\n"
            "window=$(timeout 30 xdotool search --sync --name DOSBox | head -n 1)\n"
            "[ -n \"$window\" ] || { echo 'no window'; kill $pid; exit 2; }\n"
            // The read-char line waits for its result, the key: the prompt's line
            // comes just before it (a key sent early waits in the BIOS buffer).
            "waited \"grep -qs '^21 09 write-string' [Ll][Oo][Gg].[Tt][Xx][Tt]\" || { echo 'no key wait'; kill $pid; exit 3; }\n"
            "timeout 10 xdotool windowfocus --sync \"$window\"\n"
            "sleep 0.5\n"
            "grep -qs 'Press a key' out.txt && touch output-before-the-key\n"
            "xdotool key ctrl+F5\n"
            "waited 'compgen -G \"capture/*.png\" > /dev/null' || echo 'no screenshot'\n"
            "xdotool key space\n"
            "waited '! kill -0 $pid 2>/dev/null' || { echo 'still running'; kill $pid; }\n"
            "wait $pid\n";
        int rc = run_under_xvfb(directory, script);
        EXPECT_EQ(rc, 0) << label << "\n" << slurp(directory / "drive.log");
        EXPECT_EQ(slurp(directory / "status.txt"), "32\n") << label << "\n" << slurp(directory / "drive.log");
        // Standard output and error come to the terminal or the files, not to
        // the window; to a terminal while the program runs.
        EXPECT_EQ(slurp(directory / "out.txt"), output) << label;
        EXPECT_EQ(fs::exists(directory / "output-before-the-key"), output_before_the_key) << label;
        EXPECT_EQ(slurp(directory / "err.txt"), "") << label;
        std::string log = slurp(directory / "log.txt");
        EXPECT_EQ(log.rfind(dos_text("21 4300 get-attr \"D:\\KEYWAIT.COM\" = attr=20h\n"), 0), 0u) << label << "\n" << log;
        EXPECT_NE(log.find("21 09 write-string \"Press a key**\"\r\n"), std::string::npos) << label << "\n" << log;
        size_t key = log.find("21 08 ");
        ASSERT_NE(key, std::string::npos) << label << "\n" << log;
        EXPECT_EQ(log.substr(key), dos_text("21 08 read-char = \" \" 20h\n21 4C exit 32\n"
                                            "21 4B00 exec \"D:\\KEYWAIT.COM\" = ok\n"
                                            "21 4D get-return-code = code=32 type=0\n")) << label;
        bool screenshot = false;
        for (const auto& entry : fs::directory_iterator(directory / "capture")) {
            screenshot = screenshot || (entry.path().extension() == ".png" && fs::file_size(entry.path()) > 1000);
        }
        EXPECT_TRUE(screenshot) << label << ": no screenshot of the window in " << (directory / "capture");
    }
}

// A display without a terminal (here all three streams are files) keeps the
// session headless: no X server answers on this display, so a window would fail.
TEST_F(FrontEnd, DisplayWithoutATerminalStaysHeadless) {
    front_end_run r = run("log.txt 'D:\\TCHILD.EXE' print headless", "DISPLAY=:97 " + default_environment());
    EXPECT_EQ(r.output, "headless\r\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
