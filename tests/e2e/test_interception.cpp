// The interception through the real MIRVEX.EXE: calls reach the previous handler
// and come back exactly as without the monitor, the registers and memory that the
// rules log, hooks on the same vector twice, lists cut by a negative entry, and
// vectors put back at the end.
//
// TSR60.COM (resident, from the scenario's batch) owns INT 60h and records what it
// receives; REGSWEEP.EXE makes the calls; VECWRAP.EXE compares a vector before and
// after the monitor's run.
#include "dos_session.h"
#include "../common/interception_values.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string ini(const std::string& text) { return dos_text(text); }

std::string hex4(unsigned value) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", value & 0xFFFF);
    return b;
}

// ---- The sweep, as REGSWEEP.EXE computes it ----------------------------------------




// Every fourth call has AH = 7Eh and DS:SI on "sweep text N"; the others log registers.
std::string expected_sweep_log() {
    std::string log;
    for (int call = 0; call < sweep_calls; ++call) {
        if (call % 4 == 3) {
            log += "text=sweep text " + std::to_string(call) + " es=" + hex4(sweep_word(call, 8)) +
                   " flags=" + hex4(flags_as_pushed(sweep_flags(call))) + "\n";
            continue;
        }
        uint16_t ax = sweep_word(call, 0);
        if ((ax >> 8) == 0x7E) ax ^= 0x0100;
        log += hex4(ax);
        for (int reg = 1; reg <= 6; ++reg) log += " " + hex4(sweep_word(call, reg));
        log += "\n";
    }
    return dos_text(log);
}

// The sweep's lines, each followed on the same line by what TSR60.COM returned:
// AX = NOT AX, BX + 1234h, CX XOR DX, DX = SI, DS = ES, the carry = bit 0 of AX, and
// the zero flag of the caller's flags.
std::string expected_sweep_results_log() {
    std::string log;
    for (int call = 0; call < sweep_calls; ++call) {
        uint16_t ax = sweep_word(call, 0);
        if ((ax >> 8) == 0x7E) ax ^= 0x0100;
        uint16_t si = sweep_word(call, 4);
        if (call % 4 == 3) {
            ax = static_cast<uint16_t>(0x7E00 | (call & 0xFF));
            log += "text=sweep text " + std::to_string(call) + " es=" + hex4(sweep_word(call, 8)) +
                   " flags=" + hex4(flags_as_pushed(sweep_flags(call)));
            si = 0xFFFF;  // DS:SI on the child's text: not known here
        } else {
            log += hex4(ax);
            for (int reg = 1; reg <= 6; ++reg) log += " " + hex4(sweep_word(call, reg));
        }
        uint16_t bx = sweep_word(call, 1), cx = sweep_word(call, 2), dx = sweep_word(call, 3);
        log += " = " + hex4(static_cast<uint16_t>(~ax)) + " " + hex4(static_cast<uint16_t>(bx + 0x1234)) + " " +
               hex4(static_cast<uint16_t>(cx ^ dx)) + " " + (call % 4 == 3 ? std::string("####") : hex4(si)) +
               " ds=" + hex4(sweep_word(call, 8)) + " cf=" + std::to_string(ax & 1) +
               " zf=" + std::to_string((sweep_flags(call) >> 6) & 1) + "\n";
    }
    return dos_text(log);
}

// Only the text calls have a rule: every other call of the sweep has an AH that no
// rule accepts and is chained at once, without the snapshot or the stack switch.
std::string expected_text_calls_log() {
    std::string log;
    for (int call = 3; call < sweep_calls; call += 4) {
        log += "text=sweep text " + std::to_string(call) + " es=" + hex4(sweep_word(call, 8)) + " flags=" +
               hex4(flags_as_pushed(sweep_flags(call))) + "\n";
    }
    return dos_text(log);
}

const char text_calls_ini[] =
    "[mirvex.textonly]\n"
    "60=textonly\n"
    "[textonly]\n"
    "7E=\"text=%s es=%04X flags=%04X\\n\",dssi,es,flags\n";

const char sweep_ini[] =
    "[mirvex.sweep]\n"
    "60=sweep\n"
    "[sweep]\n"
    "7E=\"text=%s es=%04X flags=%04X\\n\",dssi,es,flags\n"
    "???????????????\?=\"%04X %04X %04X %04X %04X %04X %04X\\n\",ax,bx,cx,dx,si,di,bp\n";

// ---- Memory areas, as REGSWEEP.EXE writes them -----------------------------------


std::string character_form(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        uint8_t b = area_byte(k);
        text += b < 32 ? '*' : static_cast<char>(b);
    }
    return text;
}

std::string hex_form(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", area_byte(k));
        if (k > 0) text += ' ';
        text += b;
    }
    return text;
}

const char memory_ini[] =
    "[mirvex.mem]\n"
    "66=mem\n"
    "[mem]\n"
    "01=\"str %s|\\n\",dssi\n"
    "02=\"chr %s|\\n\",a_dssi\n"
    "03=\"hex %s|\\n\",h_dssi\n"
    "04=\"%s|%s|%s\\n\",esdi,dsdx,csbx\n"
    "05=\"long %s|\\n\",dssi\n";

const char stack_ini[] =
    "[mirvex.stack]\n"
    "60=stk\n"
    "[stk]\n"
    "53=\"sp=%04X ss=%04X %s|%s|ds=%04X\\n\",sp,ss,sssi,ssdi,ds\n";

const char literal_ini[] =
    "[mirvex.lit]\n"
    "121=dos\n"
    "66=lits\n"
    "[dos]\n"
    "4C=\"intno=%X al=%02X\\n\",intno,al\n"
    "[lits]\n"
    "05=\"lit [%s][%s][%s][%s][%s][%s] %X\\x21\\n\",\"tab\\there\",\"say \\\"hi\\\", ok\",\"two\\nlines\","
    "\"\\x41\\102\\\\\\073\",\"\",\"\\\"\",intno\n";

const char twice_ini[] =
    "[mirvex.twice]\n"
    "60=first\n"
    "0x60=second\n"
    "[first]\n"
    "?\?=\"first ax=%04X intno=%X\\n\",ax,intno\n"
    "[second]\n"
    "?\?=\"second ax=%04X intno=%X\\n\",ax,intno\n";

// The sections named after the negative entries do not exist: loading them would
// stop the run with "Section [...] is empty".
const char negative_ini[] =
    "[mirvex.neg]\n"
    "60=six\n"
    "FFFF=none\n"
    "66=nohook\n"
    "21=nohook\n"
    "[mirvex.negfirst]\n"
    "-5=none\n"
    "60=six\n"
    "[six]\n"
    "?\?=\"six ax=%04X\\n\",ax\n";

const char moved_ini[] =
    "[mirvex.default]\n"
    "60=mv\n"
    "[mv]\n"
    "?\?=\"mv ax=%04X\\n\",ax\n";

const char dos_ini[] =
    "[mirvex.default]\n"
    "21=dos\n"
    "[dos]\n"
    "???????????????\?=\"%04X\\n\",ax\n";

// The sweep with a result rule for every call: each call goes to TSR60.COM by a
// call, and its line gets what came back.
const char sweep_results_ini[] =
    "[mirvex.sweepres]\n"
    "60=sweep\n"
    "[sweep]\n"
    "7E=\"text=%s es=%04X flags=%04X\\n\",dssi,es,flags\n"
    "???????????????\?=\"%04X %04X %04X %04X %04X %04X %04X\\n\",ax,bx,cx,dx,si,di,bp\n"
    "[sweep.result]\n"
    "?\?=\" = %04X %04X %04X %04X ds=%04X cf=%u zf=%u\\n\",ax,bx,cx,dx,ds,cf,zf\n";

const char install_tsr[] = "\\T\\TSR60.COM";

class Interception : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new dos_session("interception");
        dos_session& s = *session;
        add_with_tsr("sweep-alone", " sweep", "\\T\\REGSWEEP.EXE");
        add_with_tsr("sweep-monitored", " -sweep LOG.TXT \\T\\REGSWEEP.EXE sweep").files["MIRVEX.INI"] = ini(sweep_ini);
        add_with_tsr("sweep-results", " -sweepres LOG.TXT \\T\\REGSWEEP.EXE through sweep").files["MIRVEX.INI"] =
            ini(sweep_results_ini);
        add_with_tsr("sweep-text-only", " -textonly LOG.TXT \\T\\REGSWEEP.EXE sweep").files["MIRVEX.INI"] =
            ini(text_calls_ini);
        add_with_tsr("stack", " -stack LOG.TXT \\T\\REGSWEEP.EXE stack").files["MIRVEX.INI"] = ini(stack_ini);
        s.add("memory", " -mem LOG.TXT \\T\\REGSWEEP.EXE mem").files["MIRVEX.INI"] = ini(memory_ini);
        s.add("single-stepped", " LOG.TXT \\T\\TRACEC.EXE 3 path").files["MIRVEX.INI"] =
            "[mirvex.default]\r\n66=r\r\n[r]\r\n???????????????\?=\"66 %04X %04X\\n\",ax,bx\r\n"
            "[r.result]\r\n?\?=\" = %04X\\n\",ax\r\n";
        s.add("literals", " -lit LOG.TXT \\T\\REGSWEEP.EXE int 66 0500 exit 5").files["MIRVEX.INI"] = ini(literal_ini);
        add_with_tsr("twice", " 60 \\MIRVEX.EXE -twice LOG.TXT \\T\\REGSWEEP.EXE int 60 6001 exit 4",
                     "\\T\\VECWRAP.EXE")
            .files["MIRVEX.INI"] = ini(twice_ini);
        add_with_tsr("negative-later",
                     " -neg LOG.TXT \\T\\REGSWEEP.EXE int 60 0601 int 66 0602 int 21 3000 exit 6")
            .files["MIRVEX.INI"] = ini(negative_ini);
        add_with_tsr("negative-first", " -negfirst LOG.TXT \\T\\REGSWEEP.EXE int 60 0601 int 66 0602 exit 9")
            .files["MIRVEX.INI"] = ini(negative_ini);
        add_with_tsr("moved-vector", " 60 \\MIRVEX.EXE LOG.TXT \\T\\REGSWEEP.EXE int 60 0701 move60",
                     "\\T\\VECWRAP.EXE")
            .files["MIRVEX.INI"] = ini(moved_ini);
        s.add("dos-catch-all", " LOG.TXT \\T\\HELLO.COM").files["MIRVEX.INI"] = ini(dos_ini);
        s.run();
    }
    static void TearDownTestSuite() { delete session; }

    static scenario& add_with_tsr(const char* label, const std::string& tail,
                                  const std::string& program = "\\MIRVEX.EXE") {
        scenario& c = session->add(label, tail, program);
        c.batch_lines_before.push_back(install_tsr);
        return c;
    }
    static const scenario& get(const char* label) { return session->get(label); }
    static dos_session* session;
};

dos_session* Interception::session = nullptr;

// "stack below SP: N bytes" -> N, or -1.
int stack_bytes(const std::string& output) {
    const std::string marker = "stack below SP: ";
    size_t at = output.find(marker);
    if (at == std::string::npos) return -1;
    return std::stoi(output.substr(at + marker.size()));
}

// Without IP and CS of the handler's return, 2 of the 25 checks of a call.
const char sweep_through_checks_passed[] =
    "registers: all 552 checks passed\r\n"
    "fs and gs: all 96 checks passed\r\n"
    "high halves: all 168 checks passed\r\n";

const char sweep_checks_passed[] =
    "registers: all 600 checks passed\r\n"
    "fs and gs: all 96 checks passed\r\n"
    "high halves: all 168 checks passed\r\n";

TEST_F(Interception, SweepWithoutMonitorIsTheBaseline) {
    const scenario& s = get("sweep-alone");
    EXPECT_EQ(s.output, std::string(sweep_checks_passed) + "stack below SP: 6 bytes\r\n");
    EXPECT_EQ(s.status, 0);
}

TEST_F(Interception, HandlerSeesAndReturnsExactlyTheSameUnderTheMonitor) {
    const scenario& s = get("sweep-monitored");
    EXPECT_EQ(s.output.substr(0, std::string(sweep_checks_passed).size()), sweep_checks_passed) << s.output;
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 0);
}

TEST_F(Interception, EntryUsesAtMost38BytesOfTheCallersStack) {
    int used = stack_bytes(get("sweep-monitored").output);
    EXPECT_GE(used, 26) << get("sweep-monitored").output;  // the processor's 6 and the ten frame words
    EXPECT_LE(used, 38) << get("sweep-monitored").output;
}

// Called through, TSR60.COM sees the same registers and flags image and 6 bytes more
// of the stack in use, and the caller gets back exactly what it returned; the entry
// and the return together use at most 38 bytes below the caller's SP.
TEST_F(Interception, CallsWithResultsComeBackExactlyAsTheHandlerReturnedThem) {
    const scenario& s = get("sweep-results");
    EXPECT_EQ(s.output.substr(0, std::string(sweep_through_checks_passed).size()), sweep_through_checks_passed)
        << s.output;
    int used = stack_bytes(s.output);
    EXPECT_GE(used, 32) << s.output;  // the 26 of a chained call and the 6 of the call's frame
    EXPECT_LE(used, 38) << s.output;
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 0);
}

// '#' in the expected text stands for any hexadecimal digit.
bool fits_with_wildcards(const std::string& expected, const std::string& text) {
    if (expected.size() != text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (expected[i] == '#' ? std::isxdigit(static_cast<unsigned char>(text[i])) == 0 : expected[i] != text[i]) {
            return false;
        }
    }
    return true;
}

// A call with a result single-stepped through the monitor (TRACEC.EXE sets the trap
// flag, which CLI does not hold back, as a debugger does): the trap's frames go below
// SP, where the call passed on with a call once had its registers for a moment, and
// the call still comes back and is logged as the others.
TEST_F(Interception, ACallWithAResultSingleSteppedComesBackWhole) {
    const scenario& s = get("single-stepped");
    EXPECT_EQ(s.status, 0) << s.output;
    EXPECT_GT(std::atoi(s.output.c_str()), 100) << s.output;  // the steps traced
    std::string line = "66 0102 0304 = 0102\r\n";
    EXPECT_EQ(s.read("LOG.TXT"), line + line + line + line);
}

TEST_F(Interception, EachCallWithAResultIsOneLineOfEntryAndResult) {
    const std::string log = get("sweep-results").read("LOG.TXT");
    EXPECT_TRUE(fits_with_wildcards(expected_sweep_results_log(), log)) << log << "\nexpected\n"
                                                                          << expected_sweep_results_log();
}

TEST_F(Interception, SweepIsLoggedWithRegistersAndMemoryAtEntry) {
    EXPECT_EQ(get("sweep-monitored").read("LOG.TXT"), expected_sweep_log());
}

TEST_F(Interception, CallsNoRuleAcceptsAreChainedUnchangedWithinTheStackLimit) {
    const scenario& s = get("sweep-text-only");
    EXPECT_EQ(s.output.substr(0, std::string(sweep_checks_passed).size()), sweep_checks_passed) << s.output;
    int used = stack_bytes(s.output);
    EXPECT_GE(used, 26) << s.output;
    EXPECT_LE(used, 38) << s.output;
    EXPECT_EQ(s.read("LOG.TXT"), expected_text_calls_log());
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 0);
}

TEST_F(Interception, SpIs14BelowTheCallersAndSsOperandsReadTheCallersStack) {
    const scenario& s = get("stack");
    unsigned ss = 0, sp = 0;
    ASSERT_EQ(std::sscanf(s.output.c_str(), "ss=%4x sp=%4x", &ss, &sp), 2) << s.output;
    EXPECT_NE(s.output.find("the handler saw our stack\r\n"), std::string::npos) << s.output;
    EXPECT_EQ(s.read("LOG.TXT"), "sp=" + hex4(sp - 14) + " ss=" + hex4(ss) + " on the stack|second text|ds=0040\r\n");
    EXPECT_EQ(s.status, 0);
}

TEST_F(Interception, MemoryFormsAndAnAreaAcrossTheEndOfASegment) {
    const scenario& s = get("memory");
    ASSERT_EQ(s.output, "memory calls made\r\n");
    std::string str = "0123456789abcdefghij** \x7F\x80\xFFxyz";
    std::string expected = "str " + str + "|\r\n" +
                           "chr " + character_form(63) + "|\r\n" +
                           "hex " + hex_form(63) + "|\r\n" +
                           str + "|text at ds:dx|text in the code segment\r\n";
    std::string longest;
    for (int k = 0; k < 191; ++k) longest += static_cast<char>('A' + k % 26);
    expected += "long " + longest + "|\r\n";
    EXPECT_EQ(s.read("LOG.TXT"), expected);
    EXPECT_EQ(s.status, 0);
}

TEST_F(Interception, LiteralsEscapesLineFeedsAndIntnoOfAnEntryAbove255) {
    const scenario& s = get("literals");
    EXPECT_EQ(s.read("LOG.TXT"),
              "lit [tab\there][say \"hi\", ok][two\r\nlines][AB\\;][][\"] 66!\r\n"
              "intno=121 al=05\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 5);
}

TEST_F(Interception, SameInterruptTwiceLogsLaterEntryFirstAndIsRestored) {
    const scenario& s = get("twice");
    EXPECT_EQ(s.read("LOG.TXT"), "second ax=6001 intno=60\r\nfirst ax=6001 intno=60\r\n");
    EXPECT_EQ(s.output, "int 60 ax=6001 reached the handler 1 time(s)\r\nvector 60 restored\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 4);
}

TEST_F(Interception, NegativeEntryEndsTheList) {
    const scenario& s = get("negative-later");
    EXPECT_EQ(s.read("LOG.TXT"), "six ax=0601\r\n");
    EXPECT_EQ(s.output, "int 60 ax=0601 reached the handler 1 time(s)\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 6);
}

TEST_F(Interception, NegativeFirstEntryHooksNothing) {
    const scenario& s = get("negative-first");
    EXPECT_TRUE(s.exists("LOG.TXT"));
    EXPECT_EQ(s.read("LOG.TXT"), "");
    EXPECT_EQ(s.output, "int 60 ax=0601 reached the handler 1 time(s)\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 9);
}

TEST_F(Interception, VectorTheChildMovedIsPutBack) {
    const scenario& s = get("moved-vector");
    EXPECT_EQ(s.read("LOG.TXT"), "mv ax=0701\r\n");
    EXPECT_EQ(s.output,
              "int 60 ax=0701 reached the handler 1 time(s)\r\n"
              "int 60 now points at int 66's handler\r\n"
              "vector 60 restored\r\n");
    EXPECT_EQ(s.status, 0);
}

TEST_F(Interception, Int21LogShowsTheRunServiceAroundTheChildAndNothingElse) {
    const scenario& s = get("dos-catch-all");
    // Probe and load of the child, its own two calls, then the query of its return
    // word; nothing of the configuration loading, the hooking or the shrink of the
    // monitor's block.
    EXPECT_EQ(s.read("LOG.TXT"), "4300\r\n4B00\r\n0900\r\n4C03\r\n4D00\r\n");
    EXPECT_EQ(s.output, "COM child\r\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.status, 3);
}

}  // namespace
