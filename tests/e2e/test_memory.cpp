// Where the monitor and its child live in conventional memory, through the real
// MIRVEX.EXE in DOSBox with upper memory and without: the child's largest free
// block alone and under the monitor (started plainly and with LH), a child that
// needs nearly all conventional memory, a profile whose data alone fits upper memory,
// and one too big for what is left of upper memory; where the child's PSP lands,
// LH into an upper block that a driver made smaller, and the monitor's exit.
// TCHILD.EXE `where` prints the paragraph of its PSP and its largest free block.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char child[] = " LOG.TXT \\T\\TCHILD.EXE where";

// One interrupt and one rule that never fits.
const std::string one_rule = "[mirvex.default]\r\n66=r\r\n[r]\r\nFF=\"never\"\r\n";

// Eight interrupts and 100 rules, as in the benchmark.
std::string hundred_rules() {
    std::string text = "[mirvex.default]\r\n";
    for (int i = 0; i < 8; ++i) text += "6" + std::to_string(i) + "=r" + std::to_string(i) + "\r\n";
    for (int i = 0; i < 8; ++i) {
        text += "[r" + std::to_string(i) + "]\r\n";
        for (int j = 0; j < 13 && i * 13 + j < 100; ++j) {
            char key[8];
            std::snprintf(key, sizeof key, "%02X%02X", j + 1, i);
            text += std::string(key) + "=\"call %04X %04X from %04X:%04X %s\\n\",ax,bx,cs,ip,dsdx\r\n";
        }
    }
    return text;
}

// Rules of 190 different characters each: more than the upper block holds beside
// the resident code, though the data alone fits there. The child's exit is logged,
// to show that the run works.
std::string too_big_for_upper_memory() {
    std::string text = "[mirvex.default]\r\n21=dos\r\n[dos]\r\n4C=\"exit %02X\\n\",al\r\n";
    for (int i = 0; i < 135; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "FF%02X", i);
        text += std::string(key) + "=\"" + std::to_string(1000 + i) + std::string(170, 'x') + "\"\r\n";
    }
    return text;
}

struct placement {
    long psp = -1;      // the child's PSP paragraph
    long largest = -1;  // its largest free block, in bytes
};

placement placement_of(const scenario& s) {
    placement p;
    std::istringstream in(s.output);
    in >> p.psp >> p.largest;
    return p;
}

std::string program_bytes(const std::string& name) {
    std::ifstream in(std::string(MIRVEX_DOS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int header_word(const std::string& exe, int at) {
    return static_cast<unsigned char>(exe[at]) | static_cast<unsigned char>(exe[at + 1]) << 8;
}

// TCHILD.EXE with its header's minimum and maximum set so that DOS loads it only
// into a block of `paragraphs` at least, PSP included.
std::string child_needing(int paragraphs) {
    std::string exe = program_bytes("TCHILD.EXE");
    int image_paras = (header_word(exe, 4) * 512 - header_word(exe, 8) * 16 + 15) / 16;
    int extra = paragraphs - 16 - image_paras;
    exe[10] = exe[12] = static_cast<char>(extra & 0xFF);
    exe[11] = exe[13] = static_cast<char>(extra >> 8);
    return exe;
}

// TCHILD.EXE's own block once started: PSP, code and a 64 KB data segment.
int child_block_paragraphs() { return 16 + header_word(program_bytes("TCHILD.EXE"), 14) + 0x1000; }

struct memory_runs {
    std::map<std::string, placement> where;
    std::map<std::string, scenario> runs;
};

memory_runs run_figures(const memory_configuration& memory) {
    dos_session s("memory_figures", memory);
    s.add("alone", " where", "\\T\\TCHILD.EXE");
    s.add("one rule", child).files["MIRVEX.INI"] = one_rule;
    s.add("100 rules", child).files["MIRVEX.INI"] = hundred_rules();
    scenario& lh = s.add("one rule, LH", child);
    lh.files["MIRVEX.INI"] = one_rule;
    lh.load_high = true;
    scenario& lh_big = s.add("100 rules, LH", child);
    lh_big.files["MIRVEX.INI"] = hundred_rules();
    lh_big.load_high = true;
    s.add("data alone in upper memory", child).files["MIRVEX.INI"] = too_big_for_upper_memory();
    scenario& held = s.add("too big for upper memory", child);
    held.files["MIRVEX.INI"] = too_big_for_upper_memory();
    held.upper_memory_left = 64;  // the runner holds the rest of upper memory
    s.add("twice", child).files["MIRVEX.INI"] = one_rule;
    std::vector<std::string> labels = {"alone", "one rule", "100 rules", "one rule, LH", "100 rules, LH",
                                       "data alone in upper memory", "too big for upper memory", "twice"};
    // Every setup of the shipped profile, -all (too big for DOSBox's upper block) included.
    const std::string shipped = host_file_bytes(std::string(MIRVEX_SOURCE_DIR) + "/profiles/MIRVEX.INI");
    for (const char* setup : {"", "-calls", "-files", "-video", "-disk", "-keyboard", "-mouse", "-memory", "-time",
                              "-all"}) {
        std::string label = std::string("shipped ") + (setup[0] == '\0' ? "default" : setup);
        s.add(label, std::string(" ") + setup + child).files["MIRVEX.INI"] = shipped;
        labels.push_back(label);
    }
    s.run();
    memory_runs result;
    for (const std::string& label : labels) {
        result.runs[label] = s.get(label);
        result.where[label] = placement_of(s.get(label));
    }
    return result;
}

class Memory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        with_upper = new memory_runs(run_figures(memory_configurations[0]));
        without_upper = new memory_runs(run_figures(memory_configurations[1]));
    }
    static void TearDownTestSuite() {
        delete with_upper;
        delete without_upper;
    }

    static long kept(const memory_runs& m, const std::string& label) {
        return m.where.at("alone").largest - m.where.at(label).largest;
    }

    static memory_runs* with_upper;
    static memory_runs* without_upper;
};

memory_runs* Memory::with_upper = nullptr;
memory_runs* Memory::without_upper = nullptr;

TEST_F(Memory, EveryRunEndsWithTheChildsStatus) {
    for (const memory_runs* m : {with_upper, without_upper}) {
        for (const auto& [label, s] : m->runs) {
            EXPECT_TRUE(s.ran) << label;
            EXPECT_EQ(s.status, 0) << label;
            EXPECT_EQ(s.error, "") << label;
            EXPECT_GT(m->where.at(label).largest, 0) << label << ": " << s.output;
        }
    }
}

TEST_F(Memory, WithUpperMemoryTheMonitorKeepsAtMostOneKilobyteLow) {
    for (const char* label : {"one rule", "100 rules", "one rule, LH", "100 rules, LH", "twice"}) {
        long bytes = kept(*with_upper, label);
        std::printf("kept with upper memory, %s: %ld bytes\n", label, bytes);
        EXPECT_LE(bytes, 1024) << label;
        EXPECT_GE(bytes, 0) << label << ": the child may not get more than alone";
        EXPECT_LT(with_upper->where.at(label).psp, 0xA000) << label << ": the child runs low";
    }
    // Started with LH, the monitor leaves the child exactly the memory it has alone.
    EXPECT_EQ(kept(*with_upper, "one rule, LH"), 0);
    EXPECT_EQ(kept(*with_upper, "100 rules, LH"), 0);
}

// Nothing of the monitor lies below the child: what does not fit upper memory goes
// to the top of conventional memory, PSP and environment with it.
TEST_F(Memory, TheChildsPspIsWhereItIsAloneInEveryLayout) {
    std::printf("the child's PSP and the bytes kept   with upper memory   without\n");
    for (const auto& [label, placed] : with_upper->where) {
        std::printf("  %-26s %04lXh %6ld    %04lXh %6ld\n", label.c_str(), placed.psp, kept(*with_upper, label),
                    without_upper->where.at(label).psp, kept(*without_upper, label));
    }
    for (const memory_runs* m : {with_upper, without_upper}) {
        long alone = m->where.at("alone").psp;
        for (const auto& [label, placed] : m->where) EXPECT_EQ(placed.psp, alone) << label;
    }
}

TEST_F(Memory, WithoutUpperMemoryTheMonitorStaysLowAndSmaller) {
    // Limits a little above what the resident part takes today (45 280 and 47 712
    // bytes in DOSBox, 96 more under FreeDOS; 45 504 and 47 936 before the operands of
    // kept calls and results were evaluated in assembly, 45 360 and 47 792 before a stop put the
    // video mode, the timer and the speaker back, 45 136 and 47 568 before the rewrite of the start-up's code pages took one
    // string instruction per 64 KB and the guard took Ctrl-C too, 44 960 and 47 392
    // before the fast path took a text's precision, 43 952
    // and 46 384 before the rule walks' starts; 43 072 and 45 504 before the idle points, which commit the kept log and
    // write what a stop leaves pending while the program makes no DOS call; 44 048
    // and 51 648 before the stop of a run, the log kept open and the
    // file names and marks, whose code is resident, and the equal values that share
    // a buffer, which took back more than the 100 rules' share). The figures before the start-up code was left behind, the rules were
    // stored compactly and the text slots went into the stack were 48 800 and 59 968;
    // 41 456 and 49 056 before the entry blocks that keep a driver's name, the wait
    // after failed opens, folding, the in-dos and d_/f_ operands and the hooks' way
    // of calling through for results, which took about 2.5 KB of resident code.
    const std::map<std::string, long> limits = {
        {"one rule", 45824}, {"100 rules", 52224}, {"one rule, LH", 45824}, {"100 rules, LH", 52224}};
    for (const auto& [label, limit] : limits) {
        long bytes = kept(*without_upper, label);
        std::printf("kept without upper memory, %s: %ld bytes\n", label.c_str(), bytes);
        EXPECT_LE(bytes, limit) << label;
        EXPECT_GT(bytes, 16000) << label << ": the monitor is in conventional memory";
    }
}

TEST_F(Memory, AProfileTooBigForUpperMemoryLeavesTheMonitorLowAndWorking) {
    for (const memory_runs* m : {with_upper, without_upper}) {
        const scenario& s = m->runs.at("too big for upper memory");
        EXPECT_EQ(s.read("LOG.TXT"), "exit 00\r\n");
        EXPECT_GT(kept(*m, "too big for upper memory"), kept(*m, "100 rules"));
    }
    // With upper memory the environment goes up in the room left there.
    EXPECT_LE(kept(*with_upper, "too big for upper memory"), kept(*without_upper, "too big for upper memory"));
}

TEST_F(Memory, WhenOnlyTheDataFitsUpperMemoryTheResidentCodeAloneStaysLow) {
    const scenario& s = with_upper->runs.at("data alone in upper memory");
    EXPECT_EQ(s.read("LOG.TXT"), "exit 00\r\n");
    long bytes = kept(*with_upper, "data alone in upper memory");
    std::printf("kept with the data alone in upper memory: %ld bytes\n", bytes);
    EXPECT_GT(bytes, 1024) << "the resident code stays low";
    // At least the stack (13 000 bytes, the text slots inside it) and the
    // held-message buffer (8192) went high.
    EXPECT_GE(kept(*without_upper, "data alone in upper memory") - bytes, 13000 + 8192);
    EXPECT_LT(with_upper->where.at("data alone in upper memory").psp, 0xA000) << "the child runs low";
    EXPECT_EQ(kept(*without_upper, "data alone in upper memory"), kept(*without_upper, "too big for upper memory"));
}

TEST_F(Memory, AChildThatNeedsNearlyAllConventionalMemoryRunsWhenUpperMemoryHoldsTheMonitor) {
    // The block the child was loaded from, alone, less one kilobyte.
    int needed = static_cast<int>(with_upper->where.at("alone").largest / 16) + child_block_paragraphs() - 64;
    std::string big = child_needing(needed);
    for (const memory_configuration& memory : memory_configurations) {
        dos_session s("memory_big_child", memory);
        s.default_files["T\\BIG.EXE"] = big;
        s.add("alone", " where", "T\\BIG.EXE");
        s.add("monitored", " LOG.TXT T\\BIG.EXE where").files["MIRVEX.INI"] = one_rule;
        s.add("monitored, LH", " LOG.TXT T\\BIG.EXE where").files["MIRVEX.INI"] = one_rule;
        s.get_mutable("monitored, LH").load_high = true;
        s.run();
        EXPECT_EQ(s.get("alone").status, 0) << memory.name;
        if (memory.upper_memory) {
            for (const char* label : {"monitored", "monitored, LH"}) {
                EXPECT_EQ(s.get(label).status, 0) << label;
                EXPECT_EQ(s.get(label).error, "") << label;
                EXPECT_GT(placement_of(s.get(label)).largest, 0) << label;
            }
        } else {
            // Without upper memory the monitor's own block leaves too little: the
            // child is never started.
            EXPECT_EQ(s.get("monitored").output, "");
        }
    }
}

// The text slots share their room with the deepest part of the program stack. The
// monitor's own calls while it looks for the program and starts it are examined
// too, with the stack at its deepest in the run; here each of them fills seven
// slots with 188 characters, and the run must come back whole through every way
// of starting a program.
TEST(MemoryLayout, TextOperandsDuringTheProgramSearchLeaveTheStackWhole) {
    const std::string profile =
        "[mirvex.default]\r\n21=dos\r\n[dos]\r\n"
        "???????????????\?=\"%.1s%.1s%.1s%.1s%.1s%.1s%.1s\\n\","
        "h_dsdx,h_esdi,h_dssi,h_esbx,h_dsdx,h_esdx,h_dsbx\r\n";
    struct way {
        const char* label;
        const char* tail;
        int status;  // -1: whatever the command interpreter returns
    };
    const way ways[] = {
        {"named with its path", " LOG.TXT \\T\\TCHILD.EXE exit 42", 42},
        {"found on PATH", " LOG.TXT TCHILD exit 42", 42},
        {"a batch file on PATH", " LOG.TXT GO", -1},
        {"found nowhere", " LOG.TXT NOSUCH", 1},
    };
    for (const memory_configuration& memory : memory_configurations) {
        dos_session s("memory_slots_in_stack", memory);
        s.default_files["MIRVEX.INI"] = profile;
        s.default_files["BIN\\GO.BAT"] = "@\\T\\TCHILD.EXE exit 42\r\n";
        for (const way& w : ways) {
            scenario& run = s.add(w.label, w.tail);
            run.environment["PATH"] = "C:\\" + run.directory + "\\BIN;C:\\T";
        }
        s.run();
        for (const way& w : ways) {
            const scenario& run = s.get(w.label);
            SCOPED_TRACE(std::string(memory.name) + ", " + w.label);
            if (w.status >= 0) {
                EXPECT_EQ(run.status, w.status);
            }
            EXPECT_EQ(run.error, w.status == 1 ? "mirvex: Unable to spawn NOSUCH\r\n" : "");
            std::istringstream log(run.read("LOG.TXT"));
            int lines = 0;
            for (std::string line; std::getline(log, line); ++lines) EXPECT_EQ(line.size(), 8u) << line;
            EXPECT_GE(lines, 3) << "the search and the start are logged";
        }
    }
}

// A driver loaded high has taken 10 KB of upper memory for good (DOSBox's 64 KB block
// then holds about 53 KB, as JEMM386's does under FreeDOS, where nothing is taken):
// LH still loads the monitor there, whose start-up needs more than the block, and
// the child runs, with the memory suite's 100 rules and with the shipped profile's
// largest setup.
TEST(MemoryLayout, LhRunsTheChildInAnUpperBlockTenKilobytesSmaller) {
    dos_session s("memory_small_upper_block", memory_configurations[0]);
    const int taken = under_freedos() ? 0 : 10240;
    scenario& hog = s.add("hog", " upper", "\\T\\TCHILD.EXE");
    hog.batch_lines_before.push_back("\\T\\TCHILD.EXE upper > BEFORE.TXT");
    if (taken > 0) hog.batch_lines_before.push_back("\\T\\TCHILD.EXE hog " + std::to_string(taken / 16) + " > HOG.TXT");
    scenario& hundred = s.add("100 rules, LH", child);
    hundred.files["MIRVEX.INI"] = hundred_rules();
    hundred.load_high = true;
    scenario& all = s.add("all, LH", std::string(" -all") + child);
    all.files["MIRVEX.INI"] = host_file_bytes(std::string(MIRVEX_SOURCE_DIR) + "/profiles/MIRVEX.INI");
    all.load_high = true;
    s.add("alone", " where", "\\T\\TCHILD.EXE");
    s.run();
    long before = std::stol("0" + s.get("hog").read("BEFORE.TXT"));
    long after = std::stol("0" + s.get("hog").output);
    std::printf("largest upper block: %ld bytes, after the driver's %d bytes: %ld bytes\n", before, taken, after);
    EXPECT_EQ(s.get("hog").read("HOG.TXT") != "", taken > 0);
    EXPECT_LE(after, before - taken);
    EXPECT_GT(after, 50000);
    EXPECT_LT(after, 57344);
    for (const char* label : {"100 rules, LH", "all, LH"}) {
        const scenario& run = s.get(label);
        SCOPED_TRACE(label);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_GT(placement_of(run).largest, 0) << run.output;
    }
    // What stays low: nothing when the whole goes up (the 100 rules, today), at most
    // the resident code with the PSP and environment when the data goes up alone (the
    // shipped profile's largest setup, today); the monitor still runs the child when
    // nothing fits, as the other tests show.
    long alone = placement_of(s.get("alone")).largest;
    long hundred_low = alone - placement_of(s.get("100 rules, LH")).largest;
    long all_low = alone - placement_of(s.get("all, LH")).largest;
    std::printf("kept low by LH in the smaller block: 100 rules %ld bytes, [mirvex.all] %ld bytes\n", hundred_low,
                all_low);
    EXPECT_LE(hundred_low, 20480);
    EXPECT_EQ(s.get("100 rules, LH").read("LOG.TXT"), "");
    EXPECT_NE(s.get("all, LH").read("LOG.TXT").find("21 4C exit 0"), std::string::npos)
        << s.get("all, LH").read("LOG.TXT");
}

// The monitor's exit after its PSP moved: the parent goes on with the child's exit
// code, the INT 23h and 24h vectors that DOS puts back from the PSP are the parent's,
// the child's output reaches the handles the monitor inherited, the child's parent
// is a real PSP, and every block of the monitor, low and upper, is given back.
TEST(MemoryLayout, TheMonitorsExitLeavesTheParentAsItWas) {
    for (const memory_configuration& memory : memory_configurations) {
        dos_session s("memory_exit", memory);
        s.default_files["MIRVEX.INI"] = one_rule;
        for (bool load_high : {false, true}) {
            scenario& freed = s.add(load_high ? "freed, LH" : "freed", " LOG.TXT \\T\\TCHILD.EXE exit 42");
            freed.load_high = load_high;
            freed.batch_lines_before = {"\\T\\TCHILD.EXE where > BEFORE.TXT", "\\T\\TCHILD.EXE upper >> BEFORE.TXT"};
            freed.batch_lines_after = {"\\T\\TCHILD.EXE where > AFTER.TXT", "\\T\\TCHILD.EXE upper >> AFTER.TXT"};
        }
        s.add("parent", " LOG.TXT \\T\\TCHILD.EXE parent");
        s.add("vector 23", " 23 \\MIRVEX.EXE LOG.TXT \\T\\TCHILD.EXE exit 42", "\\T\\VECWRAP.EXE");
        s.add("vector 24", " 24 \\MIRVEX.EXE LOG.TXT \\T\\TCHILD.EXE exit 42", "\\T\\VECWRAP.EXE");
        s.add("error after the move", " LOG.TXT NOSUCH");
        s.run();
        SCOPED_TRACE(memory.name);
        for (const char* label : {"freed", "freed, LH"}) {
            const scenario& run = s.get(label);
            EXPECT_EQ(run.status, 42) << label;
            EXPECT_EQ(run.error, "") << label;
            EXPECT_NE(run.read("BEFORE.TXT"), "") << label;
            EXPECT_EQ(run.read("AFTER.TXT"), run.read("BEFORE.TXT")) << label;
        }
        std::istringstream parent(s.get("parent").output);
        long segment = 0;
        std::string kind;
        parent >> segment >> kind;
        EXPECT_EQ(kind, "psp") << s.get("parent").output;
        if (memory.upper_memory) {
            EXPECT_GE(segment, 0xA000) << "the monitor's PSP is in upper memory";
        } else {
            EXPECT_LT(segment, 0xA000);
        }
        EXPECT_EQ(s.get("vector 23").output, "vector 23 restored\r\n");
        EXPECT_EQ(s.get("vector 23").status, 42);
        EXPECT_EQ(s.get("vector 24").output, "vector 24 restored\r\n");
        EXPECT_EQ(s.get("vector 24").status, 42);
        EXPECT_EQ(s.get("error after the move").error, "mirvex: Unable to spawn NOSUCH\r\n");
        EXPECT_EQ(s.get("error after the move").status, 1);
    }
}

// A second command shell, 4DOS (of the FreeDOS files, so the test is skipped without
// them), runs under the monitor as alone: it prints and ends with status 0. With
// upper memory the monitor leaves it the place where it loads alone. The runs are
// started by the session's own shell: under FreeDOS 4DOS 8.00 hangs or stops with an
// invalid opcode at some load addresses whoever its parent is (a 20-line parent that
// only shrinks itself and starts it included), and RUNNER.EXE as its parent puts it
// at one; for the same reason this runs with upper memory only. The default setup
// and -all do not fit JEMM386's upper block whole: what does not goes to the top of
// conventional memory, so the shell loads where it loads alone under them too.
TEST(MemoryLayout, ASecondShellRunsUnderTheMonitorAsAlone) {
    std::string shell = freedos_file("4DOS.COM");
    if (shell.empty()) GTEST_SKIP() << "no 4DOS.COM among the FreeDOS files";
    dos_session s("memory_second_shell", memory_configurations[0]);
    scenario& run = s.add("shells", " exit 0", "\\T\\TCHILD.EXE");
    run.files["4DOS.COM"] = shell;
    run.files["4DOS.INI"] = "[4DOS]\r\nSwapping=None\r\n";
    run.files["MIRVEX.INI"] = host_file_bytes(std::string(MIRVEX_SOURCE_DIR) + "/profiles/MIRVEX.INI");
    const std::vector<std::pair<std::string, std::string>> ways = {
        {"ALONE", ""},
        {"TIME", "\\MIRVEX.EXE -time TIME.LOG "},
        {"DOS", "\\MIRVEX.EXE -calls DOS.LOG "},
        {"LH", "LH \\MIRVEX.EXE -calls LH.LOG "},
        {"DEFAULT", "\\MIRVEX.EXE DEFAULT.LOG "},
        {"ALL", "\\MIRVEX.EXE -all ALL.LOG "}};
    for (const auto& [name, start] : ways) {
        run.batch_lines_before.push_back(start + "4DOS.COM /C echo hi > " + name + ".TXT");
        run.batch_lines_before.push_back("if errorlevel 1 echo failed >> " + name + ".TXT");
    }
    s.run();
    for (const auto& [name, start] : ways) {
        EXPECT_EQ(run.read(name + ".TXT"), "hi\r\n") << name;
    }
    // -time logs the clock reads that FreeDOS makes for 4DOS (none in DOSBox), with
    // their results, folded where they repeat.
    std::istringstream time_log(s.get("shells").read("TIME.LOG"));
    for (std::string line; std::getline(time_log, line);) {
        EXPECT_TRUE(line.rfind("1A 00 get-ticks", 0) == 0 || line.rfind("... ", 0) == 0) << line;
    }
    for (const char* log : {"DOS.LOG", "LH.LOG", "DEFAULT.LOG", "ALL.LOG"}) {
        EXPECT_NE(s.get("shells").read(log).find("21 4C exit 0"), std::string::npos) << log;
    }
}

// Duke Nukem (the shareware game in "Duke Nukem" of MIRVEX_GAMES) judges its memory
// by where it was loaded: loaded higher, with the monitor below it, it gave up after
// reading its data (or wrote its save file under a garbage name) under FreeDOS. Run
// in its own folder it writes savedT.dn1 and goes on to its title, where it stays
// until the machine is stopped, under the default setup, -calls and -files, with
// upper memory and without, as alone. (In DOSBox it always ran.)
TEST(MemoryLayout, AGameThatJudgesItsMemoryByItsPlaceRunsAsAlone) {
    if (!under_freedos()) GTEST_SKIP() << "only a real DOS kernel showed the fault";
    const fs::path game = fs::path(games_folder()) / "Duke Nukem";
    if (games_folder().empty() || !fs::exists(game / "DN1.EXE")) GTEST_SKIP() << "no MIRVEX_GAMES/Duke Nukem/DN1.EXE";
    const std::string shipped = host_file_bytes(std::string(MIRVEX_SOURCE_DIR) + "/profiles/MIRVEX.INI");
    for (const memory_configuration& memory : memory_configurations) {
        for (const char* setup : {"", "-calls ", "-files "}) {
            SCOPED_TRACE(std::string(memory.name) + " " + setup);
            fs::path run = fs::path(MIRVEX_SCRATCH_DIR) / memory.name / "memory_game" / (setup[0] ? setup + 1 : "dflt");
            fs::remove_all(run);
            fs::create_directories(run);
            for (const auto& entry : fs::directory_iterator(game)) fs::copy_file(entry.path(), run / entry.path().filename());
            fs::copy_file(fs::path(MIRVEX_DOS_DIR) / "MIRVEX.EXE", run / "MIRVEX.EXE");
            std::ofstream(run / "MIRVEX.INI", std::ios::binary) << shipped;
            // The machine is stopped while the game waits at its title, in BIOS
            // calls only: the log kept open has its last lines committed by then.
            std::ofstream(run / "RUN.BAT", std::ios::binary)
                << "MIRVEX.EXE " << setup << "LOG.TXT DN1.EXE\r\n";
            EXPECT_EQ(run_freedos_batch(run.string(), "RUN.BAT", memory.upper_memory, 20), 124) << "it ended";
            std::string log = host_file_bytes((run / "LOG.TXT").string());
            EXPECT_NE(log.find("\"savedT.dn1\""), std::string::npos) << log;
            EXPECT_EQ(log.find("21 4C"), std::string::npos) << log;
        }
    }
}

}  // namespace
