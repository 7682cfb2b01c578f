// bin/mirvex --check: the profile that a run would read goes to mirvex-check, whose
// lines and status the front end hands back; no DOS session is started.
#include "front_end_support.h"

namespace {

using namespace front_end;

const char faulty_profile[] =
    "[mirvex.default]\r\n"
    "21=files\r\n"
    "10=video\r\n"
    "[files]\r\n"
    "3C=\"create %s %X\\n\",dsdx\r\n"
    "3D=\"open %s\\n\",dsxx\r\n";

const char faulty_findings[] =
    ":3: there is no section [video]\n"
    ":5: entry 3C: the format takes 2 operands, the entry gives 1\n"
    ":6: entry 3D: no operand is named dsxx (it reads as 0)\n";

std::string checker_environment() {
    return "MIRVEX_CHECK='" + std::string(MIRVEX_BINARY_DIR) + "/mirvex-check' PATH=/usr/bin:/bin";
}

// Each finding led by the name the profile was found or given by.
std::string findings_of(const std::string& name) {
    std::string lines;
    std::string text = faulty_findings;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        lines += name + text.substr(at, end + 1 - at);
        at = end + 1;
    }
    return lines;
}

TEST_F(FrontEnd, CheckReadsTheProfileARunWouldRead) {
    // No profile of its own: the shipped one, which passes.
    front_end_run shipped = run("--check", checker_environment());
    EXPECT_EQ(shipped.output, "");
    EXPECT_EQ(shipped.error, "");
    EXPECT_EQ(shipped.status, 0);

    spit(directory / "Mirvex.Ini", faulty_profile);
    front_end_run own = run("--check", checker_environment());
    EXPECT_EQ(own.output, findings_of("Mirvex.Ini"));
    EXPECT_EQ(own.error, "");
    EXPECT_EQ(own.status, 1);

    spit(directory / "sub" / "MY.INI", faulty_profile);
    front_end_run given = run("--profile sub/MY.INI --check", checker_environment());
    EXPECT_EQ(given.output, findings_of("sub/MY.INI"));
    EXPECT_EQ(given.status, 1);
}

TEST_F(FrontEnd, CheckRefusesWhatItCannotDo) {
    front_end_run missing = run("--check --profile none.ini", checker_environment());
    EXPECT_EQ(missing.error, "mirvex: profile none.ini: no such file\n");
    EXPECT_EQ(missing.status, 123);

    front_end_run with_command = run("--check log.txt prog.exe", checker_environment());
    EXPECT_EQ(with_command.error, "mirvex: --check takes no command line\n");
    EXPECT_EQ(with_command.status, 125);

    std::string nowhere = (directory / "nowhere" / "mirvex-check").string();
    front_end_run unbuilt = run("--check", "MIRVEX_CHECK='" + nowhere + "'");
    EXPECT_EQ(unbuilt.error.rfind("mirvex: " + nowhere + " is not built; build it first: cmake -S ", 0), 0u)
        << unbuilt.error;
    EXPECT_EQ(unbuilt.status, 126);
}

}  // namespace
