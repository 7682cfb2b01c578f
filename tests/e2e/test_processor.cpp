// The processor check through the real programs. DOSBox emulates nothing before the
// 80386, so OLDCPU.EXE, MIRVEX.EXE with its processor check linked to take the path
// of an older processor, shows that path; MIRVEX.EXE itself runs on every processor
// type that DOSBox offers.
#include "dos_session.h"
#include "../common/expected_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char profile[] = "[mirvex.default]\r\n21=dos\r\n[dos]\r\n4C=\"exit %02X\\n\",al\r\n";

TEST(Processor, OlderProcessorEndsAtOnceWithTheMessageAndStatus1) {
    dos_session s("processor_old");
    s.default_files["MIRVEX.INI"] = profile;
    s.add("run", " LOG.TXT \\T\\TCHILD.EXE exit 5", "\\T\\OLDCPU.EXE");
    s.add("help", " -?", "\\T\\OLDCPU.EXE");
    // Nothing is hooked or changed: not INT 21h, not the Ctrl-C vector.
    s.add("vector-21", " 21 \\T\\OLDCPU.EXE LOG.TXT \\T\\TCHILD.EXE exit 5", "\\T\\VECWRAP.EXE");
    s.add("vector-23", " 23 \\T\\OLDCPU.EXE LOG.TXT \\T\\TCHILD.EXE exit 5", "\\T\\VECWRAP.EXE");
    s.run();
    for (const char* label : {"run", "help", "vector-21", "vector-23"}) {
        const scenario& run = s.get(label);
        ASSERT_TRUE(run.ran) << label;
        EXPECT_EQ(run.error, dos_text(expected_old_processor_line)) << label;
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_FALSE(run.exists("LOG.TXT")) << label;  // the command line was not even read
    }
    EXPECT_EQ(s.get("run").output, "");
    EXPECT_EQ(s.get("help").output, "");
    EXPECT_EQ(s.get("vector-21").output, "vector 21 restored\r\n");
    EXPECT_EQ(s.get("vector-23").output, "vector 23 restored\r\n");
}

TEST(Processor, MonitorRunsOnEveryProcessorTypeOfDosBox) {
    for (const char* type : {"386", "386_slow", "486_slow", "pentium_slow", "386_prefetch"}) {
        dos_session s(std::string("processor_") + type);
        s.cpu_type = type;
        s.default_files["MIRVEX.INI"] = profile;
        s.add("help", " -?");
        s.add("run", " LOG.TXT \\T\\TCHILD.EXE exit 7");
        s.run();
        const scenario& help = s.get("help");
        EXPECT_EQ(help.output, dos_text(std::string(expected_help_first_line) + expected_help_body)) << type;
        EXPECT_EQ(help.status, 0) << type;
        const scenario& run = s.get("run");
        EXPECT_EQ(run.error, "") << type;
        EXPECT_EQ(run.read("LOG.TXT"), "exit 07\r\n") << type;
        EXPECT_EQ(run.status, 7) << type;
    }
}

}  // namespace
