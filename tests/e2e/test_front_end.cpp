// bin/mirvex, the Linux front end: each run starts DOSBox with a scratch directory
// as drive C: and the built DOS programs as drive D:, and must hand back the
// monitor's standard output, standard error and exit status.
#include "dos_session.h"
#include "../common/expected_texts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {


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

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void spit(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// DOSBox may create a file in capitals.
std::string read_case_blind(const fs::path& directory, const std::string& name) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string found = entry.path().filename().string();
        if (found.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i) {
            same = same && std::tolower(static_cast<unsigned char>(found[i])) ==
                               std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return slurp(entry.path());
    }
    return "<missing " + name + ">";
}

struct front_end_run {
    std::string output;
    std::string error;
    int status = -1;
};

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::path(MIRVEX_SCRATCH_DIR) / test->name();
        fs::remove_all(directory);
        fs::create_directories(directory);
    }

    // Runs bin/mirvex in `directory` with `arguments` (shell words), under `env`
    // with `environment` (e.g. "MIRVEX_EXE=..."), started by `launcher` if given.
    front_end_run run(const std::string& arguments, const std::string& environment = default_environment(),
                      const std::string& launcher = "") {
        fs::path out = directory / "host-stdout";
        fs::path err = directory / "host-stderr";
        std::string command = "cd '" + directory.string() + "' && env " + environment + " " + launcher + " " +
                              front_end() + " " + arguments + " > '" + out.string() + "' 2> '" + err.string() +
                              "'";
        int rc = std::system(command.c_str());
        front_end_run result;
        result.output = slurp(out);
        result.error = slurp(err);
        result.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    static std::string front_end() { return std::string("'") + MIRVEX_SOURCE_DIR + "/bin/mirvex'"; }
    static std::string built_monitor() { return std::string(MIRVEX_DOS_DIR) + "/MIRVEX.EXE"; }
    static std::string default_environment() { return "MIRVEX_TIMEOUT=120 MIRVEX_EXE='" + built_monitor() + "'"; }

    fs::path directory;
};

// What FAMILY.EXE's "dirs" script logs under -default and -files, up to its drive calls.
// With what each call returned: the shipped profile's setups have result sections.
const char directory_script[] = "21 39 mkdir \"SUBDIR\" = ok\n"
                                "21 3B chdir \"SUBDIR\" = ok\n"
                                "21 47 get-cwd drive=0 = \"SUBDIR\"\n"
                                "21 3B chdir \"..\" = ok\n"
                                "21 3A rmdir \"SUBDIR\" = ok\n"
                                "21 7139 lfn-mkdir \"LONG DIRECTORY NAME\" = error 28928 error-28928\n"
                                "21 713A lfn-rmdir \"LONG DIRECTORY NAME\" = error 28928 error-28928\n";

TEST_F(FrontEnd, HelpReachesStandardOutputWithStatus0) {
    front_end_run r = run("-?");
    EXPECT_EQ(r.output, dos_text(std::string(expected_help_first_line) + expected_help_body));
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
    // The run service probes the program, shrinks the monitor's memory block and
    // loads the child; the child prints and exits; the monitor asks for its return word.
    EXPECT_EQ(read_case_blind(directory, "log.txt"),
              "21 ax=4300 D:\\HELLO.COM\r\n"
              "21 ax=4A00\r\n"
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
                                           "21 19 get-drive\n"
                                           "21 0E set-drive 2\n"
                                           "21 4C exit 3\n"
                                           "21 4B00 exec \"D:\\FAMILY.EXE\" = ok\n"
                                           "21 4D get-return-code\n"));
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

// The full path is the front end's doing: the message names the log file as typed.
TEST_F(FrontEnd, UnwritableLogFileIsNamedAsTyped) {
    front_end_run r = run("nodir/log.txt 'D:\\TCHILD.EXE' exit 7");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "mirvex: Can't open nodir/log.txt\r\n");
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
