// bin/mirvex, the Linux front end: each run starts DOSBox with a scratch directory
// as drive C: and the built DOS programs as drive D:, and must hand back the
// monitor's standard output, standard error and exit status.
#include "dos_session.h"
#include "front_end_support.h"
#include "../common/expected_texts.h"

namespace {

using namespace front_end;

// Every INT 21h call is logged; the calls that name a file show it.
const char whole_int21_profile[] =
    "[mirvex.default]\r\n"
    "21=dos\r\n"
    "[dos]\r\n"
    "43=\"%02X ax=%04X %s\\n\",intno,ax,dsdx\r\n"
    "4B=\"%02X ax=%04X %s\\n\",intno,ax,dsdx\r\n"
    "???????????????\?=\"%02X ax=%04X\\n\",intno,ax\r\n";

// The only setup entry is negative: nothing is hooked.
const char unhooked_profile[] =
    "[mirvex.default]\r\n"
    "-21=dos\r\n"
    "[dos]\r\n"
    "???????????????\?=\"%02X ax=%04X\\n\",intno,ax\r\n";

// What FAMILY.EXE's "dirs" script logs under -default and -files, up to its drive calls.
// With what each call returned: the shipped profile's setups have result sections.
const char directory_script[] = "21 39 mkdir \"SUBDIR\" = ok\n"
                                "21 3B chdir \"SUBDIR\" = ok\n"
                                "21 47 get-cwd drive=0 = \"SUBDIR\"\n"
                                "21 3B chdir \"..\" = ok\n"
                                "21 3A rmdir \"SUBDIR\" = ok\n"
                                "21 7139 lfn-mkdir \"LONG DIRECTORY NAME\" = unsupported\n"
                                "21 713A lfn-rmdir \"LONG DIRECTORY NAME\" = unsupported\n";

// The monitor's help, then the setup words of the profile that it read.
TEST_F(FrontEnd, HelpReachesStandardOutputWithStatus0) {
    front_end_run r = run("-?");
    std::string help = dos_text(std::string(expected_help_first_line) + expected_help_body);
    EXPECT_EQ(r.output.substr(0, help.size()), help);
    EXPECT_EQ(r.output.substr(help.size()).rfind("\nSetup words of " + std::string(MIRVEX_SOURCE_DIR) +
                                                     "/profiles/MIRVEX.INI:\n",
                                                 0),
              0u)
        << r.output;
    EXPECT_NE(r.output.find("\n  -files      INT 21h: only the calls that touch files and directories\n"),
              std::string::npos);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(FrontEnd, UsageLineReachesStandardErrorWithStatus1) {
    front_end_run r = run("log.txt");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, dos_text(expected_usage_line));
    EXPECT_EQ(r.status, 1);
}

TEST_F(FrontEnd, ChildExitCodeBecomesTheStatus) {
    spit(directory / "mirvex.ini", unhooked_profile);
    front_end_run r = run("log.txt 'D:\\TCHILD.EXE' exit 7");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 7);
}

TEST_F(FrontEnd, WholeInt21LogOfAChildAndItsUnchangedBehaviour) {
    spit(directory / "mirvex.ini", unhooked_profile);
    front_end_run alone = run("log.txt 'D:\\HELLO.COM'");
    ASSERT_EQ(alone.output, "COM child\r\n");
    ASSERT_EQ(alone.status, 3);
    EXPECT_EQ(read_case_blind(directory, "log.txt"), "");

    spit(directory / "mirvex.ini", whole_int21_profile);
    front_end_run watched = run("log.txt 'D:\\HELLO.COM'");
    EXPECT_EQ(watched.output, alone.output);
    EXPECT_EQ(watched.error, "");
    EXPECT_EQ(watched.status, alone.status);
    // The run service probes the program and loads the child (the shrink of the
    // monitor's own block goes past the hooks); the child prints and exits; the
    // monitor asks for its return word.
    EXPECT_EQ(read_case_blind(directory, "log.txt"),
              "21 ax=4300 D:\\HELLO.COM\r\n"
              "21 ax=4B00 D:\\HELLO.COM\r\n"
              "21 ax=0900\r\n"
              "21 ax=4C03\r\n"
              "21 ax=4D00\r\n");
}

// No profile in the directory: the shipped one decodes the calls. The log file goes
// by its full path, so the calls made inside SUBDIR reach the one log, and SUBDIR
// is empty again for its removal.
TEST_F(FrontEnd, EmptyDirectoryGetsTheShippedProfileAndOneLog) {
    front_end_run r = run("log.txt 'D:\\FAMILY.EXE' dirs");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 3);
    // Before the child's script: the run service's calls and the child's start-up,
    // whose memory figures depend on the monitor's size.
    std::string log = read_case_blind(directory, "log.txt");
    EXPECT_EQ(log.rfind(dos_text("21 4300 get-attr \"D:\\FAMILY.EXE\" = attr=20h\n"), 0), 0u) << log;
    size_t script = log.find("21 39 ");
    ASSERT_NE(script, std::string::npos) << log;
    EXPECT_EQ(log.substr(script), dos_text(std::string(directory_script) +
                                           "21 19 get-drive = C:\n"
                                           "21 0E set-drive C: = drives=26\n"
                                           "21 4C exit 3\n"
                                           "21 4B00 exec \"D:\\FAMILY.EXE\" = ok\n"
                                           "21 4D get-return-code = code=3 type=0\n"));
    EXPECT_FALSE(fs::exists(directory / "SUBDIR"));
}

// The log file word found in both places a setup word allows.
TEST_F(FrontEnd, LogFileByFullPathWithASetupWordBeforeOrAfterIt) {
    for (const char* arguments : {"-files log.txt 'D:\\FAMILY.EXE' dirs", "log.txt -files 'D:\\FAMILY.EXE' dirs"}) {
        front_end_run r = run(arguments);
        EXPECT_EQ(r.error, "") << arguments;
        EXPECT_EQ(r.status, 3) << arguments;
        std::string log = read_case_blind(directory, "log.txt");
        size_t script = log.find("21 39 ");
        ASSERT_NE(script, std::string::npos) << arguments << "\n" << log;
        EXPECT_EQ(log.substr(script), dos_text(std::string(directory_script) + "21 4B00 exec \"D:\\FAMILY.EXE\" = ok\n"))
            << arguments;
    }
}

// A log that cannot be made is refused before DOS starts, named as typed, with
// the reason: no such directory, or the system's own (a read-only file system).
TEST_F(FrontEnd, UnwritableLogFileIsNamedAsTypedWithTheReason) {
    front_end_run r = run("nodir/log.txt 'D:\\TCHILD.EXE' exit 7");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "mirvex: Can't open nodir/log.txt: no such directory nodir\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(directory / "nodir"));

    fs::path read_only = directory / "ro";
    fs::create_directories(read_only);
    if (std::system(("mount -t tmpfs -o ro tmpfs '" + read_only.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no read-only mount here (it needs root)";
    }
    r = run("ro/log.txt 'D:\\TCHILD.EXE' exit 7");
    std::system(("umount '" + read_only.string() + "'").c_str());
    EXPECT_EQ(r.error, "mirvex: Can't open ro/log.txt: Read-only file system\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(FrontEnd, MissingDosboxSaysHowToInstallIt) {
    // A PATH with what the script needs before its check, and no dosbox.
    fs::path bin = directory / "bin";
    fs::create_directories(bin);
    for (const char* dirname : {"/usr/bin/dirname", "/bin/dirname"}) {
        if (fs::exists(dirname)) {
            fs::create_symlink(dirname, bin / "dirname");
            break;
        }
    }
    // Started through bash by path, since the script's "#!/usr/bin/env bash" needs PATH.
    front_end_run r = run("-?", "PATH='" + bin.string() + "' " + default_environment(), "/bin/bash");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "mirvex: dosbox is not installed; install it first (Debian, Ubuntu: sudo apt-get install dosbox)\n");
    EXPECT_EQ(r.status, 127);
}

TEST_F(FrontEnd, MissingMonitorSaysToBuildIt) {
    std::string missing = (directory / "nowhere" / "MIRVEX.EXE").string();
    front_end_run r = run("-?", "MIRVEX_EXE='" + missing + "'");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error.rfind("mirvex: " + missing + " is not built; build it first: cmake -S ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("cmake --build"), std::string::npos) << r.error;
    EXPECT_EQ(r.status, 126);
}

}  // namespace

namespace {

// Every INT 21h 43h call (the monitor's probe of the program, with its DOS path)
// and the exit: a profile that shows it was the one read.
const char probe_profile[] =
    "[mirvex.default]\r\n"
    "21=dos\r\n"
    "[dos]\r\n"
    "43=\"P %04X %s\\n\",ax,dsdx\r\n"
    "4C=\"P exit %u\\n\",al\r\n";

// A layout of programs, logs and profiles around the current directory `work`:
// below it, beside it, elsewhere under an absolute path, under the home directory,
// in directories whose names have blanks.
class FrontEndPaths : public FrontEnd {
protected:
    void SetUp() override {
        FrontEnd::SetUp();
        work = directory / "work";
        home = directory / "home";
        for (const fs::path& program : {work / "bin" / "TCHILD.EXE", directory / "prog" / "TCHILD.EXE",
                                        directory / "abs" / "TCHILD.EXE", home / "games" / "TCHILD.EXE",
                                        work / "my games" / "my child.exe", work / "long-named-child.exe"}) {
            fs::create_directories(program.parent_path());
            fs::copy_file(built_program("TCHILD.EXE"), program);
        }
        for (const fs::path& profile : {directory / "p" / "my.ini", directory / "abs" / "ABS.INI", home / "p.ini",
                                        work / "prof dir" / "x y.ini"}) {
            spit(profile, probe_profile);
        }
        fs::create_directories(work / "log dir");
    }

    // No display: a window is never opened by itself.
    front_end_run run_in_work(const std::string& arguments) {
        return run(arguments, "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + shell_word(home.string()) + " " +
                                  default_environment(), "", work);
    }

    fs::path work, home;
};

struct path_case {
    const char* label;
    std::string arguments;  // shell words; <dir> stands for the test's directory
    std::string log;        // where the log must be, relative to the test's directory
    std::string first_line; // the log's first line: the monitor's probe of the program
};

std::string with_directory(std::string text, const std::string& directory) {
    for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at)) {
        text.replace(at, 5, directory);
    }
    return text;
}

// Drives from F: on go to directories in the order the log file and the program
// name them; the profile is copied, not mounted.
TEST_F(FrontEndPaths, ProgramLogAndProfileByAnyLinuxPath) {
    const path_case cases[] = {
        {"relative", "log.txt bin/TCHILD.EXE print relative", "work/log.txt",
         "21 4300 get-attr \"C:\\BIN\\TCHILD.EXE\""},
        {"relative, lower case, no extension, relative profile", "--profile ../p/my.ini log.txt bin/tchild print relative",
         "work/log.txt", "P 4300 C:\\BIN\\TCHILD.EXE"},
        {"..", "../up.txt ../prog/TCHILD.EXE print up", "up.txt", "21 4300 get-attr \"G:\\TCHILD.EXE\""},
        {"absolute", "--profile '<dir>/abs/ABS.INI' '<dir>/abs/abs.txt' '<dir>/abs/TCHILD.EXE' print absolute",
         "abs/abs.txt", "P 4300 F:\\TCHILD.EXE"},
        {"home", "--profile '~/p.ini' '~/h.txt' '~/games/TCHILD.EXE' print home", "home/h.txt",
         "P 4300 G:\\TCHILD.EXE"},
        {"blanks", "--profile 'prof dir/x y.ini' 'log dir/s.txt' 'my games/my child.exe' print blanks",
         "work/log dir/s.txt", "P 4300 G:\\MYCHIL~1.EXE"},
        {"long name", "log.txt long-named-child.exe print long", "work/log.txt",
         "21 4300 get-attr \"C:\\LONG-N~1.EXE\""},
        {"DOS path", "log.txt 'D:\\TCHILD.EXE' print dos", "work/log.txt", "21 4300 get-attr \"D:\\TCHILD.EXE\""},
    };
    for (const auto& c : cases) {
        std::string arguments = with_directory(c.arguments, directory.string());
        front_end_run r = run_in_work(arguments);
        std::string printed = arguments.substr(arguments.rfind(' ') + 1);
        EXPECT_EQ(r.output, printed + "\r\n") << c.label;
        EXPECT_EQ(r.error, "") << c.label;
        EXPECT_EQ(r.status, 0) << c.label;
        // The log has the name typed, in the directory named.
        fs::path log = directory / c.log;
        ASSERT_TRUE(fs::exists(log)) << c.label << ": no " << log;
        std::string text = slurp(log);
        // The call as logged at entry, without the result the shipped profile adds.
        std::string first_line = text.substr(0, text.find('\r'));
        EXPECT_EQ(first_line.substr(0, first_line.find(" = ")), c.first_line) << c.label;
        fs::remove(log);
    }
}

// Refused before DOS starts, each with its message; a bare name that is not in
// the current directory is the monitor's to search for along DOS's PATH.
TEST_F(FrontEndPaths, UnreachablePathsAreRefusedWithTheirOwnStatus) {
    spit(work / "longnameone.exe", "");
    spit(work / "longnametwo.exe", "");
    spit(work / "shadow" / "mirvex.ini", probe_profile);
    struct refusal {
        const char* arguments;
        const char* error;
        int status;
    };
    const refusal cases[] = {
        {"log.txt ./nothere.exe", "mirvex: program ./nothere.exe: no such file\n", 123},
        {"log.txt /nonexistent-directory/x.com", "mirvex: program /nonexistent-directory/x.com: no such file\n", 123},
        {"log.txt ../prog", "mirvex: program ../prog: no such file\n", 123},
        {"--profile nothere.ini log.txt 'D:\\TCHILD.EXE'", "mirvex: profile nothere.ini: no such file\n", 123},
        {"my-long-log.txt 'D:\\TCHILD.EXE'",
         "mirvex: log file my-long-log.txt: DOS names a file with at most 8 characters, a dot and 3 (such as LOG.TXT)\n",
         123},
        {"log.txt longnameone.exe",
         "mirvex: program longnameone.exe: DOSBox gives longnameone.exe no short name for sure; give it a DOS name "
         "(at most 8 characters, a dot and 3)\n",
         123},
        {"--frobnicate log.txt 'D:\\TCHILD.EXE'",
         "mirvex: unknown option --frobnicate (bin/mirvex --help lists the front end's options)\n", 125},
        {"--profile", "mirvex: --profile needs a file\n", 125},
        {"--window log.txt 'D:\\TCHILD.EXE'", "mirvex: --window needs a display (DISPLAY or WAYLAND_DISPLAY)\n", 125},
        {"log.txt NOPROG.EXE", "mirvex: Unable to spawn NOPROG.EXE\r\n", 1},
    };
    for (const auto& c : cases) {
        front_end_run r = run_in_work(c.arguments);
        EXPECT_EQ(r.output, "") << c.arguments;
        EXPECT_EQ(r.error, c.error) << c.arguments;
        EXPECT_EQ(r.status, c.status) << c.arguments;
        if (c.status != 1) {
            EXPECT_FALSE(fs::exists(work / "log.txt")) << c.arguments;
        }
        fs::remove(work / "log.txt");
    }
    // A profile named on the command line that a mirvex.ini of DOS's current
    // directory would hide.
    spit(work / "shadow" / "X.BAT", "@echo off\r\n");
    front_end_run r = run_in_work("--in-program-dir --profile ../p/my.ini log.txt shadow/x.bat");
    EXPECT_EQ(r.error, "mirvex: profile ../p/my.ini: " + (work / "shadow").string() +
                           " has a mirvex.ini of its own, which the monitor reads first\n");
    EXPECT_EQ(r.status, 123);
}

// The program runs in the current directory, or in its own with --in-program-dir;
// DOSBox's CD prints where that is.
TEST_F(FrontEndPaths, CurrentDirectoryOfTheProgram) {
    spit(work / "bin" / "WHERE.BAT", "@cd\r\n");
    spit(directory / "prog" / "WHERE.BAT", "@cd\r\n");
    const std::pair<const char*, const char*> cases[] = {
        {"log.txt bin/where.bat", "C:\\\r\n"},
        {"--in-program-dir log.txt bin/where.bat", "C:\\BIN\r\n"},
        {"--in-program-dir log.txt ../prog/WHERE.BAT", "F:\\\r\n"},
        {"--in-program-dir log.txt 'D:\\TCHILD.EXE' print in D", "in D\r\n"},
    };
    for (const auto& [arguments, output] : cases) {
        front_end_run r = run_in_work(arguments);
        EXPECT_EQ(r.output, output) << arguments;
        EXPECT_EQ(r.error, "") << arguments;
        EXPECT_EQ(r.status, 0) << arguments;
    }
}

// Each parameter after the program reaches it as it was given, blanks, quotes
// and backslashes included; TCHILD prints its words in brackets, then its tail.
TEST_F(FrontEnd, ParametersReachTheProgramAsGiven) {
    front_end_run r = run("log.txt 'D:\\TCHILD.EXE' args 'a b' '\"q r\"' \"it's\" 'x\\\"y' 'back\\slash' 'end\\' '' "
                          "'a b\\'");
    EXPECT_EQ(r.output, "[args][a b][\"q r\"][it's][x\\\"y][back\\slash][end\\][][a b\\]\r\n"
                        "tail=[ args \"a b\" \"\\\"q r\\\"\" it's \"x\\\\\\\"y\" back\\slash end\\ \"\" \"a b\\\\\"]\r\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// The front end's own help, without DOS.
TEST_F(FrontEnd, HelpOfTheFrontEnd) {
    front_end_run r = run("--help");
    EXPECT_EQ(r.output.rfind("Usage: bin/mirvex [front-end options] [-setup] logfile program [parameters]\n", 0), 0u)
        << r.output;
    for (const char* option :
         {"--summary", "--timeout SECONDS", "--headless", "--window", "--in-program-dir", "--profile FILE"}) {
        EXPECT_NE(r.output.find("  " + std::string(option) + " "), std::string::npos) << option;
    }
    // The setup words of the profile in use, each with its comment's first line.
    for (const char* word : {"\n  -files      INT 21h: only the calls", "\n  -memory     INT 21h 48h-4Ah"}) {
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
