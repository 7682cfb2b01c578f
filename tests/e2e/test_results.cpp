// The results of calls through the real MIRVEX.EXE: result rules joined with the
// call's line, '!' rules and the error names, cf and zf, memory read after the
// call, calls inside calls, calls that never return, more calls in flight than
// are kept, INT 25h and 26h, and results held while DOS is busy.
//
// RESULTC.EXE serve installs its INT 66h handler and runs the monitor under it,
// so the handler is resident for the monitor's child; the child's script calls it.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char results_ini[] =
    "[mirvex.res]\n"
    "66=r66\n"
    "21=r21\n"
    "[mirvex.res66]\n"
    "66=r66\n"
    "[mirvex.noexec]\n"
    "66=r66\n"
    "21=plain21\n"
    "[mirvex.stale]\n"
    "66=s66\n"
    "21=s21\n"
    "[mirvex.long]\n"
    "66=l66\n"
    "21=r21\n"
    "[mirvex.disk]\n"
    "25=d25\n"
    "26=d26\n"
    "[r66]\n"
    "0101=\"66 0101 call\\n\"\n"
    "02=\"66 02 call\\n\"\n"
    "03=\"66 03 fill\\n\"\n"
    "04=\"66 04 inner\\n\"\n"
    "05=\"66 05 end\\n\"\n"
    "06=\"66 06 flood cx=%u\\n\",cx\n"
    "07=\"66 07 no-op\\n\"\n"
    "[r66.result]\n"
    "01=\" = ax=%04X cf=%u zf=%u\\n\",ax,cf,zf\n"
    "!02=\" = error %u %s\\n\",ax,error\n"
    "02=\" = no error\\n\"\n"
    "03=\" = %s\\n\",esdi\n"
    "04=\" = back\\n\"\n"
    "05=\" = never seen\\n\"\n"
    "06=\" = flood done\\n\"\n"
    "[r21]\n"
    "30=\"21 30 version\\n\"\n"
    "3D=\"21 3D open %s\\n\",dsdx\n"
    "4B=\"21 4B exec %s\\n\",dsdx\n"
    "4C=\"21 4C exit\\n\"\n"
    "[r21.result]\n"
    "30=\" = %u.%u\\n\",al,ah\n"
    "!3D=\" = error %u %s\\n\",ax,error\n"
    "3D=\" = h=%u\\n\",ax\n"
    "!4B=\" = error %u %s\\n\",ax,error\n"
    "4B=\" = ok\\n\"\n"
    "4C=\"\"\n"
    "[s66]\n"
    "02=\"66 02 call\\n\"\n"
    "03=\"66 03 fill %255s|\\n\",esdi\n"
    "04=\"66 04 inner\\n\"\n"
    "[s66.result]\n"
    "03=\" = %s\\n\",esdi\n"
    "04=\" = back\\n\"\n"
    "!?\?=\" = error %u %s\\n\",ax,error\n"
    "[s21]\n"
    "4C=\"21 4C exit\\n\"\n"
    "[s21.result]\n"
    "4C=\"\"\n"
    "!?\?=\" = error %u %s\\n\",ax,error\n"
    "[l66]\n"
    "04=\"66 04 inner%300s|\\n\",esdi\n"
    "[l66.result]\n"
    "04=\" = back\\n\"\n"
    "[plain21]\n"
    "4C=\"21 4C exit\\n\"\n"
    "[d25]\n"
    "?\?=\"25 read al=%u\\n\",al\n"
    "[d25.result]\n"
    "?\?=\" = ax=%04X cf=%u\\n\",ax,cf\n"
    "[d26]\n"
    "?\?=\"26 write al=%u\\n\",al\n"
    "[d26.result]\n"
    "?\?=\" = ax=%04X cf=%u\\n\",ax,cf\n";

const char serve[] = " serve \\MIRVEX.EXE ";
const char exec_line[] = "21 4B exec \\T\\RESULTC.EXE";
// Every RESULTC.EXE asks for the DOS version as it starts.
// The DOS version that the session's DOS reports: DOSBox 5.0, FreeDOS 7.10.
const std::string version_line = under_freedos() ? "21 30 version = 7.10\n" : "21 30 version = 5.0\n";

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int k = 0; k < times; ++k) all += text;
    return all;
}

class Results : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("results");
        dos_session& s = *session;
        s.default_files["MIRVEX.INI"] = dos_text(results_ini);
        s.default_files["HERE.DAT"] = "here";
        const std::string program = "\\T\\RESULTC.EXE";
        auto add = [&](const char* label, const std::string& setup_and_script) {
            s.add(label, std::string(serve) + setup_and_script, program);
        };
        add("joined", "-res LOG.TXT \\T\\RESULTC.EXE call 0101 call 0201 call 0300 open MISSING.DAT open HERE.DAT "
                      "call 0400 exit 4");
        add("nest", "-res LOG.TXT \\T\\RESULTC.EXE nest 3");
        add("stale", "-stale LOG.TXT \\T\\RESULTC.EXE stale 0800 call 0201 stale 0100 call 0400 call 0300 exit 3");
        add("long", "-long LOG.TXT \\T\\RESULTC.EXE call 0400 exit 0");
        add("flags", "-res66 LOG.TXT \\T\\RESULTC.EXE check 0101 check 0201");
        s.add("flags-alone", " serve \\T\\RESULTC.EXE check 0101 check 0201", program);
        add("load", "-res LOG.TXT \\T\\RESULTC.EXE load exit 6");
        s.add("load-alone", " serve \\T\\RESULTC.EXE load exit 6", program);
        add("beyond", "-res LOG.TXT \\T\\RESULTC.EXE nest 9");
        add("children", "-res LOG.TXT \\T\\RESULTC.EXE children 100");
        add("children-no-exec-result", "-noexec LOG.TXT \\T\\RESULTC.EXE children 100");
        add("never", "-res66 LOG.TXT \\T\\RESULTC.EXE call 0101 call 0500");
        // The child sees by the file's size when the held text reached it: with the
        // file opened and closed at each message (a kept file is committed about
        // once a second); the log is the same either way.
        for (const char* way : {"keep", "reopen"}) {
            std::string label = std::string("busy-") + way;
            scenario& busy = s.add(label, std::string(serve) +
                                             "-res66 LOG.TXT \\T\\RESULTC.EXE busy call 0101 free size LOG.TXT "
                                             "call 0201 size LOG.TXT",
                                   program);
            busy.files["MIRVEX.INI"] = "[mirvex]\r\nlog=" + std::string(way) + " ; fixed\r\n" + dos_text(results_ini);
        }
        add("overflow", "-res66 LOG.TXT \\T\\RESULTC.EXE call 0600 0300");
        s.add("last-error-alone", " exterr", "\\T\\TCHILD.EXE");
        s.add("break-alone", " ctrlc catch break", "\\T\\TCHILD.EXE");
        const char* const break_profiles[] = {"[mirvex.default]\r\n21=c\r\n[c]\r\n30=\"21 30 version\\n\"\r\n",
                                              "[mirvex.default]\r\n21=c\r\n[c]\r\n30=\"21 30 version\\n\"\r\n"
                                              "[c.result]\r\n30=\" = %u.%u\\n\",al,ah\r\n"};
        for (int k = 0; k < 2; ++k) {
            scenario& b = s.add(k == 0 ? "break-before" : "break-after", " LOG.TXT \\T\\TCHILD.EXE ctrlc catch break",
                                "\\MIRVEX.EXE");
            b.files["MIRVEX.INI"] = break_profiles[k];
        }
        for (const char* way : {"keep", "reopen"}) {
            scenario& last = s.add(std::string("last-error-") + way, " -res LOG.TXT \\T\\TCHILD.EXE exterr", "\\MIRVEX.EXE");
            last.files["MIRVEX.INI"] = "[mirvex]\r\nlog=" + std::string(way) + "\r\n" + dos_text(results_ini);
        }
        s.add("disk-alone", " int25 int26", program);
        s.add("disk", " -disk LOG.TXT \\T\\RESULTC.EXE int25 int26", "\\MIRVEX.EXE");
        s.run();
    }
    static void TearDownTestSuite() { delete session; }
    static const scenario& get(const char* label) { return session->get(label); }
    static dos_session* session;
};

dos_session* Results::session = nullptr;

TEST_F(Results, EachCallAndItsResultAreOneLine) {
    const scenario& s = get("joined");
    EXPECT_EQ(s.read("LOG.TXT"), dos_text(std::string(exec_line) + " ...\n" + version_line +
                                          "66 0101 call = ax=1234 cf=0 zf=1\n"
                                          "66 02 call = error 2 file-not-found\n"
                                          "66 03 fill = written by the handler\n"
                                          "21 3D open MISSING.DAT = error 2 file-not-found\n"
                                          "21 3D open HERE.DAT = h=5\n"
                                          "66 04 inner ...\n"
                                          + version_line +
                                          "66 04 inner = back\n"
                                          "21 4C exit\n" +
                                          exec_line + " = ok\n"));
    EXPECT_EQ(s.output, "buffer: written by the handler\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 4);
}

// Calls that no rule logs get no line, whatever their carry: not INT 66h 08h and
// 01h, nor the version and exec calls, which the catch-all '!' rules fit when the
// carry is set; and the call around the version call stays one line.
TEST_F(Results, ACallThatNoRuleLogsHasNoResult) {
    const scenario& s = get("stale");
    EXPECT_EQ(s.read("LOG.TXT"), dos_text("66 02 call = error 2 file-not-found\n"
                                          "66 04 inner = back\n"
                                          "66 03 fill " + std::string(255, ' ') + "| = written by the handler\n"
                                          "21 4C exit\n"));
    EXPECT_EQ(s.status, 3);
}

// A text of over 255 characters is kept whole, and its " ..." line ends its line.
TEST_F(Results, ALongCallTextIsKeptWhole) {
    const scenario& s = get("long");
    const std::string inner = "66 04 inner" + std::string(300, ' ') + "|";
    EXPECT_EQ(s.read("LOG.TXT"), dos_text(std::string(exec_line) + " ...\n" + version_line + inner + " ...\n" +
                                          version_line + inner + " = back\n21 4C exit\n" + exec_line + " = ok\n"));
    EXPECT_EQ(s.status, 0);
}

// The handler returns the carry and zero flags the other way round from how the
// caller set them: the caller gets them so, as without the monitor.
TEST_F(Results, TheCallerGetsTheFlagsTheHandlerReturned) {
    const scenario& alone = get("flags-alone");
    EXPECT_EQ(alone.output, "returned ax=1234 cf=0 zf=1\r\nreturned ax=0002 cf=1 zf=0\r\n");
    const scenario& s = get("flags");
    EXPECT_EQ(s.output, alone.output);
    EXPECT_EQ(s.read("LOG.TXT"), dos_text("66 0101 call = ax=1234 cf=0 zf=1\n66 02 call = error 2 file-not-found\n"));
}

// What INT 21h 59h tells of the child's last error is what DOS made of the child's
// own failing call, though the monitor wrote that call's line with calls of its
// own in between (FreeDOS clears the record at each call that works).
TEST_F(Results, TheChildsLastErrorOutlastsTheLogsCalls) {
    const scenario& alone = get("last-error-alone");
    ASSERT_EQ(alone.output.rfind("error=2 ", 0), 0u) << alone.output;
    for (const char* label : {"last-error-keep", "last-error-reopen"}) {
        const scenario& s = get(label);
        EXPECT_EQ(s.output, alone.output) << label;
        EXPECT_NE(s.read("LOG.TXT").find("21 3D open NOSUCH.XYZ = error 2 file-not-found\r\n"), std::string::npos)
            << label;
    }
}

// A Ctrl-C that DOS finds inside the monitor's own calls (BREAK ON: at every call)
// reaches the child's handler at the child's own call, with the child's process
// current, as alone: written before the call is passed on, or after it returned.
TEST_F(Results, ACtrlCDuringTheLogsCallsReachesTheChildAtItsOwnCall) {
    const scenario& alone = get("break-alone");
    if (under_freedos()) {
        EXPECT_EQ(alone.output, "after 1 own\r\n");
    }
    for (const char* label : {"break-before", "break-after"}) {
        const scenario& s = get(label);
        EXPECT_EQ(s.output, alone.output) << label;
        EXPECT_EQ(s.status, 0) << label;
        EXPECT_NE(s.read("LOG.TXT").find("21 30 version"), std::string::npos) << label;
    }
}

TEST_F(Results, ExecThreeDeepGivesWholeLinesInOrder) {
    const scenario& s = get("nest");
    std::string expected = repeated(std::string(exec_line) + " ...\n" + version_line, 4) +
                           "66 0101 call = ax=1234 cf=0 zf=1\n" +
                           repeated("21 4C exit\n" + std::string(exec_line) + " = ok\n", 4);
    EXPECT_EQ(s.read("LOG.TXT"), dos_text(expected));
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.status, 0);
}

// A program loaded with 4B01h through a call with a result, and run by its loader
// as a debugger runs it, ends at the terminate address the loader gave it, as
// without the monitor; the load's line has its result.
TEST_F(Results, ALoadedChildEndsAtItsLoadersCodeAsWithoutTheMonitor) {
    const scenario& alone = get("load-alone");
    EXPECT_EQ(alone.output, "loaded child ended with 0\r\n");
    EXPECT_EQ(alone.status, 6);
    const scenario& s = get("load");
    EXPECT_EQ(s.output, alone.output);
    EXPECT_EQ(s.read("LOG.TXT"), dos_text(std::string(exec_line) + " ...\n" + version_line + exec_line + " = ok\n" +
                                          version_line + "66 0101 call = ax=1234 cf=0 zf=1\n21 4C exit\n21 4C exit\n" +
                                          exec_line + " = ok\n"));
    EXPECT_EQ(s.status, 6);
}

// Eight calls are kept: seven EXECs with the version call inside each, and the
// eighth EXEC. The version calls after it, the ninth and tenth EXEC and the call
// inside them are logged at once with " ..." and get no result.
TEST_F(Results, CallsBeyondEightInFlightAreLoggedAtOnceWithoutResult) {
    const scenario& s = get("beyond");
    const std::string exec = std::string(exec_line) + " ...\n";
    const std::string ok = std::string(exec_line) + " = ok\n";
    std::string expected = repeated(exec + version_line, 7) + repeated(exec + "21 30 version ...\n", 3) +
                           "66 0101 call ...\n" + repeated("21 4C exit\n", 3) + ok + repeated("21 4C exit\n" + ok, 7);
    EXPECT_EQ(s.read("LOG.TXT"), dos_text(expected));
    EXPECT_EQ(s.status, 0);
}

// Each child ends inside its INT 66h call; the call is shown with " ..." and
// dropped, whether the EXEC around it has a result rule or not.
TEST_F(Results, AHundredChildrenEndingInsideACallLeaveNothingKept) {
    const std::string child = "66 05 end ...\n21 4C exit\n";
    const scenario& with_exec = get("children");
    EXPECT_EQ(with_exec.read("LOG.TXT"),
              dos_text(std::string(exec_line) + " ...\n" + version_line +
                       repeated(std::string(exec_line) + " ...\n" + version_line + child + exec_line + " = ok\n", 100) +
                       "21 4C exit\n" + exec_line + " = ok\n"));
    EXPECT_EQ(with_exec.status, 0);
    const scenario& without = get("children-no-exec-result");
    EXPECT_EQ(without.read("LOG.TXT"), dos_text(repeated(child, 100) + "21 4C exit\n"));
    EXPECT_EQ(without.output, "");
    EXPECT_EQ(without.status, 0);
}

TEST_F(Results, ACallThatNeverReturnsIsShownWhenTheChildEnds) {
    const scenario& s = get("never");
    EXPECT_EQ(s.read("LOG.TXT"), dos_text("66 0101 call = ax=1234 cf=0 zf=1\n66 05 end ...\n"));
    EXPECT_EQ(s.status, 7);
}

TEST_F(Results, AResultWhileDosIsBusyIsHeldAndWrittenBeforeTheNext) {
    EXPECT_EQ(get("busy-reopen").output, "LOG.TXT 0\r\nLOG.TXT 71\r\n");
    for (const char* label : {"busy-keep", "busy-reopen"}) {
        EXPECT_EQ(get(label).read("LOG.TXT"),
                  dos_text("66 0101 call = ax=1234 cf=0 zf=1\n66 02 call = error 2 file-not-found\n"))
            << label;
    }
}

// Inside the call, DOS is busy while 768 calls are logged: the kept text and
// they overflow the held text, and the notice comes before the call's line.
TEST_F(Results, OverflowWithACallInFlight) {
    const scenario& s = get("overflow");
    EXPECT_EQ(s.read("LOG.TXT"),
              dos_text("\n\nmirvex: Buffer overflow, trell messages lost\n\n66 06 flood cx=768 = flood done\n"));
    EXPECT_EQ(s.status, 0);
}

// INT 25h and 26h leave their flags word on the stack, under results as alone.
TEST_F(Results, DiskCallsLeaveTheFlagsWordOnTheStackAsWithoutTheMonitor) {
    const scenario& alone = get("disk-alone");
    const scenario& s = get("disk");
    EXPECT_EQ(alone.output, "int25: left 2 bytes, the flags word pushed\r\nint26: left 2 bytes, the flags word pushed\r\n");
    EXPECT_EQ(s.output, alone.output);
    std::string log = s.read("LOG.TXT");
    EXPECT_EQ(log.rfind("25 read al=2 = ax=", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n26 write al=2 = ax="), std::string::npos) << log;
    EXPECT_EQ(s.status, 0);
}

}  // namespace
