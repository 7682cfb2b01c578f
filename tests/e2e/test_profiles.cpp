// The shipped profile, profiles/MIRVEX.INI, through the real MIRVEX.EXE: every setup
// section of the file loads and runs a child; FAMILY.EXE's script of calls of each
// family comes out decoded under the matching setup; and the dist target packs the
// DOS distribution.
#include "dos_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string shipped_profile() { return host_file_bytes(fs::path(MIRVEX_SOURCE_DIR) / "profiles" / "MIRVEX.INI"); }

// The profile without its [NAME.result] sections: the rules alone, as they were
// before results existed.
std::string without_result_sections(const std::string& profile) {
    std::istringstream in(profile);
    std::string kept;
    bool in_result = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') in_result = line.find(".result]") != std::string::npos;
        if (!in_result) kept += line + "\n";
    }
    return kept;
}

// The setup words of the file: "all" for a header [mirvex.all].
std::vector<std::string> setup_words(const std::string& profile) {
    std::vector<std::string> words;
    std::istringstream in(profile);
    const std::string prefix = "[mirvex.";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        size_t end = line.find(']');
        words.push_back(line.substr(prefix.size(), end - prefix.size()));
    }
    return words;
}

// '#' in an expected line stands for any hexadecimal digit (segments differ from
// one memory layout to the next), '*' for any run of characters (facts of the DOS
// that the session runs: DOSBox's or FreeDOS's EMS frame and pages).
bool fits_from(const std::string& expected, size_t e, const std::string& line, size_t l) {
    for (; e < expected.size(); ++e, ++l) {
        if (expected[e] == '*') {
            for (size_t rest = l; rest <= line.size(); ++rest) {
                if (fits_from(expected, e + 1, line, rest)) return true;
            }
            return false;
        }
        if (l == line.size()) return false;
        bool hex = std::isxdigit(static_cast<unsigned char>(line[l])) != 0;
        if (expected[e] == '#' ? !hex : expected[e] != line[l]) return false;
    }
    return l == line.size();
}

bool line_fits(const std::string& expected, const std::string& line) { return fits_from(expected, 0, line, 0); }

// True when the expected lines stand one after another somewhere in the log.
bool holds_block(const std::string& log, const std::vector<std::string>& expected) {
    std::vector<std::string> lines = lines_of(log);
    for (size_t start = 0; start + expected.size() <= lines.size(); ++start) {
        size_t k = 0;
        while (k < expected.size() && line_fits(expected[k], lines[start + k])) ++k;
        if (k == expected.size()) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// A family of FAMILY.EXE, the setup it is watched with, and the lines its script
// must leave in the log, one after another.
struct family_case {
    const char* family;
    const char* setup;
    std::vector<std::string> expected;
};

const family_case family_cases[] = {
    {"files", "files",
     {
         "21 3C create \"DATA.DAT\" attr=00h",
         "21 3E close h=5",
         "21 3D00 open \"DATA.DAT\" read",
         "21 3E close h=5",
         "21 4301 set-attr \"DATA.DAT\" attr=01h",
         "21 4300 get-attr \"DATA.DAT\"",
         "21 4301 set-attr \"DATA.DAT\" attr=00h",
         "21 56 rename \"DATA.DAT\" to \"NEW.DAT\"",
         "21 4E find-first \"*.DAT\" attr=00h",
         "21 4F find-next",
         "21 41 delete \"NEW.DAT\"",
     }},
    {"dirs", "files",
     {
         "21 39 mkdir \"SUBDIR\"",
         "21 3B chdir \"SUBDIR\"",
         "21 47 get-cwd drive=0",
         "21 3B chdir \"..\"",
         "21 3A rmdir \"SUBDIR\"",
         "21 7139 lfn-mkdir \"LONG DIRECTORY NAME\"",
         "21 713A lfn-rmdir \"LONG DIRECTORY NAME\"",
     }},
    {"memory", "memory",
     {
         "21 48 alloc 16 paras",
         "21 4A resize ####h to 32 paras",
         "21 49 free ####h",
         "21 5800 get-strategy",
         "21 5801 set-strategy 00h",
         "21 5802 get-umb-link",
         "21 5803 set-umb-link 0",
         "2F 4300 xms-check",
         "2F 4310 xms-entry",
         "67 40 get-status",
         "67 41 get-frame",
         "67 42 get-pages",
         "67 46 get-version",
     }},
    {"video", "video",
     {
         "10 0F get-mode",
         "10 03 get-cursor page=0",
         "10 02 set-cursor page=0 row=1 col=2",
         "10 00 set-mode 03h",
         "10 0E teletype 41h",
         "10 1A00 get-display",
         "10 4F00 vbe-info",
         "10 4F03 vbe-get-mode",
         "10 1130 get-font-info 02h",
         "10 7000 call bx=1234 cx=0000 dx=0000 di=0000 es=####",
     }},
    {"keyboard", "keyboard",
     {
         "16 01 check-key",
         "16 02 get-shift",
         "16 11 check-key-ext",
         "16 12 get-shift-ext",
         "16 0305 typematic rate=0 delay=1",
         "16 09 get-features",
         "16 F000 call bx=0000 cx=0000 dx=0000",
     }},
    {"time", "time",
     {
         "1A 00 get-ticks",
         "1A 02 get-rtc-time",
         "1A 04 get-rtc-date",
         "1A 0A get-day-count",
         "1A 3F00 call bx=0000 cx=0000 dx=0000",
     }},
};

// The same scripts under the shipped profile with its result sections: each call's
// line ends with what it returned. The monitor's own EXEC of FAMILY.EXE is a call
// with a result too: its line comes first with " ...", and whole at the end.
const family_case family_result_cases[] = {
    {"files", "files",
     {
         "21 4B00 exec \"\\T\\FAMILY.EXE\" ...",
         "21 3C create \"DATA.DAT\" attr=00h = h=5",
         "21 3E close h=5 \"DATA.DAT\" = ok",
         "21 3D00 open \"DATA.DAT\" read = h=5",
         "21 3E close h=5 \"DATA.DAT\" = ok",
         "21 4301 set-attr \"DATA.DAT\" attr=01h = ok",
         "21 4300 get-attr \"DATA.DAT\" = attr=##h",
         "21 4301 set-attr \"DATA.DAT\" attr=00h = ok",
         "21 56 rename \"DATA.DAT\" to \"NEW.DAT\" = ok",
         "21 4E find-first \"*.DAT\" attr=00h = \"NEW.DAT\" 5 bytes ##h ####-##-## ##:##:##",
         "21 4F find-next = error 18 no-more-files",
         "21 41 delete \"NEW.DAT\" = ok",
         "21 3D00 open \"NEW.DAT\" read = error 2 file-not-found",
         "21 4B00 exec \"\\T\\FAMILY.EXE\" = ok",
     }},
    {"files", "default",
     {
         "21 3C create \"DATA.DAT\" attr=00h = h=5",
         "21 40 write h=5 \"DATA.DAT\" n=5 \"hello\" = n=5",
         "21 4200 seek h=5 \"DATA.DAT\" to 0 = 0",
         "21 3E close h=5 \"DATA.DAT\" = ok",
         "21 3D00 open \"DATA.DAT\" read = h=5",
         "21 3F read h=5 \"DATA.DAT\" n=5 = n=5 \"hello\"",
         "21 3E close h=5 \"DATA.DAT\" = ok",
     }},
    {"dirs", "files",
     {
         "21 39 mkdir \"SUBDIR\" = ok",
         "21 3B chdir \"SUBDIR\" = ok",
         "21 47 get-cwd drive=0 = \"S###\\SUBDIR\"",
         "21 3B chdir \"..\" = ok",
         "21 3A rmdir \"SUBDIR\" = ok",
         "21 7139 lfn-mkdir \"LONG DIRECTORY NAME\" = unsupported",
         "21 713A lfn-rmdir \"LONG DIRECTORY NAME\" = unsupported",
     }},
    {"memory", "memory",
     {
         "21 48 alloc 16 paras = ####h",
         "21 4A resize ####h to 32 paras = ok",
         "21 49 free ####h = ok",
         "21 5800 get-strategy = 00h",
         "21 5801 set-strategy 00h = ok",
         "21 5802 get-umb-link = 0",
     }},
    // Without upper memory DOSBox refuses the UMB link: set-umb-link fails there.
    {"memory", "memory",
     {
         "2F 4300 xms-check = 80h",
         "2F 4310 xms-entry = ####:####",
         "67 40 get-status = status=00h",
         "67 41 get-frame = status=00h frame=####h",
         "67 42 get-pages = status=00h free=* total=*",
         "67 46 get-version = status=00h version=40h",
     }},
    {"video", "video",
     {
         "10 0F get-mode = mode=03h cols=80 page=0",
         "10 03 get-cursor page=0 = row=* col=* shape=*",
         "10 02 set-cursor page=0 row=1 col=2",
         "10 00 set-mode 03h",
         "10 0E teletype 41h",
         "10 1A00 get-display = 1Ah active=##h alt=##h",
         "10 4F00 vbe-info = status=004Fh",
         "10 4F03 vbe-get-mode = status=004Fh",
     }},
    {"keyboard", "keyboard",
     {
         "16 01 check-key = zf=1 key=0100h",
         "16 02 get-shift = ##h",
         "16 11 check-key-ext = zf=1 key=1100h",
         "16 12 get-shift-ext = ####h",
     }},
    {"time", "time",
     {
         "1A 02 get-rtc-time = ##:##:##",
         "1A 04 get-rtc-date = ####-##-##",
         "1A 0A get-day-count = * days",
     }},
};

constexpr int family_exit_code = 3;

TEST(ShippedProfile, EverySetupLoadsAndDecodesItsFamilies) {
    std::string profile = shipped_profile();
    ASSERT_FALSE(profile.empty());
    std::vector<std::string> setups = setup_words(profile);
    ASSERT_FALSE(setups.empty());

    dos_session session("profiles");
    session.default_files["MIRVEX.INI"] = profile;
    // The rules alone log what they logged before there were results.
    const std::string rules_alone = without_result_sections(profile);
    for (const auto& setup : setups) session.add("setup " + setup, " -" + setup + " LOG.TXT \\T\\TCHILD.EXE exit 7");
    // A number without a setup of its own: the registers, by the rules of [default].
    session.add("fallback", " -21 LOG.TXT \\T\\TCHILD.EXE exit 7");
    // A child that makes no memory call: the monitor's own shrink before the child
    // starts is not in the log either.
    session.add("memory without memory calls", " -memory LOG.TXT \\T\\HELLO.COM");
    // The log by its full path, since the directory family changes directory.
    for (const auto& c : family_cases) {
        scenario& s = session.add(std::string("family ") + c.family, "");
        s.tail = std::string(" -") + c.setup + " C:\\" + s.directory + "\\LOG.TXT \\T\\FAMILY.EXE " + c.family;
        s.files["MIRVEX.INI"] = rules_alone;
    }
    for (size_t k = 0; k < std::size(family_result_cases); ++k) {
        const family_case& c = family_result_cases[k];
        scenario& s = session.add("results " + std::to_string(k), "");
        s.tail = std::string(" -") + c.setup + " C:\\" + s.directory + "\\LOG.TXT \\T\\FAMILY.EXE " + c.family;
    }
    session.run();

    for (const auto& setup : setups) {
        const scenario& s = session.get("setup " + setup);
        EXPECT_TRUE(s.ran) << setup;
        EXPECT_EQ(s.error, "") << setup;
        EXPECT_EQ(s.output, "") << setup;
        EXPECT_EQ(s.status, 7) << setup;
    }
    const scenario& fallback = session.get("fallback");
    EXPECT_EQ(fallback.error, "");
    EXPECT_EQ(fallback.status, 7);
    EXPECT_TRUE(holds_block(fallback.read("LOG.TXT"), {"21 4C07 call bx=#### cx=#### dx=#### si=#### di=####"}))
        << fallback.read("LOG.TXT");

    // (A real DOS kernel makes INT 2Fh calls of its own on the child's behalf; they
    // show with "in-dos".)
    const scenario& quiet = session.get("memory without memory calls");
    EXPECT_EQ(quiet.output, "COM child\r\n");
    EXPECT_EQ(quiet.status, 3);
    EXPECT_TRUE(quiet.exists("LOG.TXT"));
    for (const std::string& line : lines_of(quiet.read("LOG.TXT"))) {
        EXPECT_EQ(line.rfind("21 ", 0), std::string::npos) << line;
        if (line.rfind("... ", 0) != 0) {
            EXPECT_NE(line.find(" in-dos"), std::string::npos) << line;
        }
    }
    if (!under_freedos()) {
        EXPECT_EQ(quiet.read("LOG.TXT"), "");
    }

    for (const auto& c : family_cases) {
        const scenario& s = session.get(std::string("family ") + c.family);
        EXPECT_EQ(s.error, "") << c.family;
        EXPECT_EQ(s.status, family_exit_code) << c.family;
        EXPECT_TRUE(holds_block(s.read("LOG.TXT"), c.expected))
            << c.family << " under -" << c.setup << ", expected\n" << joined(c.expected) << "in\n" << s.read("LOG.TXT");
        EXPECT_FALSE(s.exists("SUBDIR")) << c.family;
    }
    for (size_t k = 0; k < std::size(family_result_cases); ++k) {
        const family_case& c = family_result_cases[k];
        const scenario& s = session.get("results " + std::to_string(k));
        EXPECT_EQ(s.error, "") << c.family;
        EXPECT_EQ(s.status, family_exit_code) << c.family;
        // FreeDOS without upper memory runs HIMEMX alone: no EMS driver answers.
        bool ems = !under_freedos() || configuration_of_this_run().upper_memory;
        if (std::string(c.family) == "memory" && !ems) continue;
        EXPECT_TRUE(holds_block(s.read("LOG.TXT"), c.expected))
            << c.family << " under -" << c.setup << " with results, expected\n"
            << joined(c.expected) << "in\n"
            << s.read("LOG.TXT");
    }
}

// Calls that do not report through the carry flag, made with the carry set: under
// every setup, no result stands without its call's line, and none of them reads
// as an error.
TEST(ShippedProfile, NoSetupShowsAFailureThatDidNotHappen) {
    std::string profile = shipped_profile();
    ASSERT_FALSE(profile.empty());
    dos_session session("profiles-stale");
    session.default_files["MIRVEX.INI"] = profile;
    std::vector<std::string> setups = setup_words(profile);
    for (const auto& setup : setups) session.add(setup, " -" + setup + " LOG.TXT \\T\\FAMILY.EXE stale");
    session.add("default", " LOG.TXT \\T\\FAMILY.EXE stale");
    session.run();
    setups.push_back("default");
    for (const auto& setup : setups) {
        const scenario& s = session.get(setup);
        EXPECT_EQ(s.status, family_exit_code) << setup;
        for (const std::string& line : lines_of(s.read("LOG.TXT"))) {
            EXPECT_NE(line.rfind(" = ", 0), 0u) << setup << ": " << line;
            EXPECT_EQ(line.find(" = error"), std::string::npos) << setup << ": " << line;
        }
    }
}

// Programs find an EMS driver by its name at offset 0Ah of the INT 67h vector's
// segment: under every setup that hooks INT 67h they find what they find alone,
// with DOSBox's EMS and without.
TEST(ShippedProfile, EmsDriverIsFoundUnderTheHooksAsAlone) {
    const char* hooking_int67[] = {"memory", "all", "67"};
    for (bool ems : {true, false}) {
        dos_session session(ems ? "profiles-ems" : "profiles-no-ems");
        session.expanded_memory = ems;
        session.default_files["MIRVEX.INI"] = shipped_profile();
        session.add("alone", " ems", "\\T\\TCHILD.EXE");
        for (const char* setup : hooking_int67) {
            session.add(setup, std::string(" -") + setup + " LOG.TXT \\T\\TCHILD.EXE ems");
        }
        session.run();
        // DOSBox's EMS is as the session says; under FreeDOS, JEMM386 gives it with
        // upper memory, HIMEMX alone without.
        const std::string expected = session.get("alone").output;
        if (!under_freedos()) {
            EXPECT_EQ(expected, ems ? "EMS found\r\n" : "EMS not found\r\n");
        }
        EXPECT_FALSE(expected.empty());
        for (const char* setup : hooking_int67) {
            const scenario& s = session.get(setup);
            EXPECT_EQ(s.output, expected) << setup << (ems ? " with EMS" : " without EMS");
            EXPECT_EQ(s.error, "") << setup;
            EXPECT_EQ(s.status, 0) << setup;
        }
    }
}

// SINKCHLD.EXE raises DOS's InDOS byte itself between "busy" and "free" (DOSBox's
// DOS never does) and reads the BIOS clock; "say" writes a '$'-ended text, "xfcb"
// opens a file through an extended FCB.
TEST(ShippedProfile, InDosMarksCallsMadeWithTheFlagSetAndMemoryFormsReadWhatTheCallReads) {
    dos_session session("profiles_indos");
    session.default_files["MIRVEX.INI"] = shipped_profile();
    session.add("time", " -time LOG.TXT \\T\\SINKCHLD.EXE ticks busy ticks free ticks");
    // The operand as a number, in a profile of the user's own.
    session.add("number", " -clock LOG.TXT \\T\\SINKCHLD.EXE ticks busy ticks free ticks").files["MIRVEX.INI"] =
        "[mirvex.clock]\r\n1A=clock\r\n[clock]\r\n\?\?=\"%02X indos=%u mark=[%s]\\n\",ah,indos,in_dos\r\n";
    session.add("dollar", " LOG.TXT \\T\\SINKCHLD.EXE say");
    session.add("extended fcb", " -files LOG.TXT \\T\\SINKCHLD.EXE xfcb");
    session.run();

    const scenario& time = session.get("time");
    EXPECT_EQ(time.error, "");
    EXPECT_EQ(time.status, 0);
    // The mark ends the call's own text, before the result (the clock's count varies).
    // A real DOS kernel reads the clock itself too, with InDOS set: those calls are
    // marked, and folded where they repeat.
    std::vector<std::string> calls;
    for (const std::string& line : lines_of(time.read("LOG.TXT"))) {
        if (under_freedos() && line.rfind("... ", 0) == 0) continue;
        calls.push_back(line.substr(0, line.find(" = ticks=")));
        EXPECT_NE(line.find(" = ticks="), std::string::npos) << line;
    }
    if (under_freedos()) {
        std::vector<std::string> own;
        for (const std::string& call : calls) {
            if (call != "1A 00 get-ticks in-dos") own.push_back(call);
        }
        EXPECT_EQ(own, (std::vector<std::string>{"1A 00 get-ticks", "1A 00 get-ticks"})) << time.read("LOG.TXT");
        EXPECT_GT(calls.size(), own.size()) << time.read("LOG.TXT");
    } else {
        EXPECT_EQ(calls, (std::vector<std::string>{"1A 00 get-ticks", "1A 00 get-ticks in-dos", "1A 00 get-ticks"}));
    }

    const scenario& number = session.get("number");
    EXPECT_EQ(number.error, "");
    if (under_freedos()) {
        // The kernel's own clock reads come with InDOS set, between the child's.
        std::string own;
        for (const std::string& line : lines_of(number.read("LOG.TXT"))) {
            if (line != "00 indos=1 mark=[ in-dos]") own += line + "\n";
        }
        EXPECT_EQ(own, "00 indos=0 mark=[]\n00 indos=0 mark=[]\n") << number.read("LOG.TXT");
        EXPECT_NE(number.read("LOG.TXT").find("00 indos=1 mark=[ in-dos]\r\n"), std::string::npos);
    } else {
        EXPECT_EQ(number.read("LOG.TXT"), "00 indos=0 mark=[]\r\n00 indos=1 mark=[ in-dos]\r\n00 indos=0 mark=[]\r\n");
    }

    const scenario& dollar = session.get("dollar");
    EXPECT_EQ(dollar.error, "");
    EXPECT_EQ(dollar.output, "Hi there");
    EXPECT_TRUE(holds_block(dollar.read("LOG.TXT"), {"21 09 write-string \"Hi there\""})) << dollar.read("LOG.TXT");

    // The name of an extended FCB from its standard part, 7 bytes on.
    const scenario& fcb = session.get("extended fcb");
    EXPECT_EQ(fcb.error, "");
    EXPECT_TRUE(holds_block(fcb.read("LOG.TXT"), {"21 0F fcb-open \"*NOSUCH  TXT\""})) << fcb.read("LOG.TXT");
}

// FAMILY.EXE answers: the answers that programs act upon, alone and under the
// default setup and -all: the child prints the same, and the log shows the bytes
// written and read as escapes, the file's date and time, the entry that
// find-first found, the detection results and the long-file-name call that DOS
// lacks as unsupported.
TEST(ShippedProfile, AnswersOfDataDatesAndDetectionCalls) {
    dos_session session("profiles_answers");
    session.default_files["MIRVEX.INI"] = shipped_profile();
    session.add("alone", " answers", "\\T\\FAMILY.EXE");
    session.add("default", " LOG.TXT \\T\\FAMILY.EXE answers");
    session.add("all", " -all LOG.TXT \\T\\FAMILY.EXE answers");
    session.run();
    const scenario& alone = session.get("alone");
    EXPECT_EQ(alone.status, family_exit_code);
    EXPECT_NE(alone.output.find("read back the bytes written\r\n"), std::string::npos) << alone.output;
    const std::vector<std::string> dos_lines = {
        "21 3C create \"DATA.DAT\" attr=00h = h=5",
        "21 40 write h=5 \"DATA.DAT\" n=7 \"A\\0\\x80\\r\\n\\\"\\\\\" = n=7",
        "21 5700 get-file-time h=5 \"DATA.DAT\" = ####-##-## ##:##:##",
        "21 5701 set-file-time h=5 \"DATA.DAT\" ####-##-## ##:##:## = ok",
        "21 3E close h=5 \"DATA.DAT\" = ok",
        "21 3D00 open \"DATA.DAT\" read = h=5",
        "21 3F read h=5 \"DATA.DAT\" n=512 = n=7 \"A\\0\\x80\\r\\n\\\"\\\\\"",
        "21 3E close h=5 \"DATA.DAT\" = ok",
        "21 4E find-first \"DATA.DAT\" attr=00h = \"DATA.DAT\" 7 bytes ##h ####-##-## ##:##:##",
        "21 41 delete \"DATA.DAT\" = ok",
        "21 19 get-drive = C:",
    };
    for (const char* setup : {"default", "all"}) {
        const scenario& s = session.get(setup);
        EXPECT_EQ(s.error, "") << setup;
        EXPECT_EQ(s.status, family_exit_code) << setup;
        EXPECT_EQ(s.output, alone.output) << setup;
        // Under a real DOS kernel the calls that DOS makes itself (marked in-dos)
        // come between the program's under -all, and a call that they come inside
        // shows first with " ...": both are left out.
        std::string log;
        for (const std::string& line : lines_of(s.read("LOG.TXT"))) {
            bool unfinished = line.size() >= 4 && line.compare(line.size() - 4, 4, " ...") == 0;
            if (line.find(" in-dos") == std::string::npos && line.rfind("... ", 0) != 0 && !unfinished) {
                log += line + "\n";
            }
        }
        EXPECT_TRUE(holds_block(log, dos_lines)) << setup << "\n" << log;
        // The runner's output is a file that it opened before the monitor ran: its
        // handle has no name, where the console's handle 0 and its copy are CON.
        // FreeDOS says "not ready" for that output, DOSBox "ready". Handle 4 is
        // the printer under FreeDOS, and in DOSBox the console, as DOS says.
        const char* output_status =
            under_freedos() ? "21 4407 ioctl-out-status h=1 = not-ready" : "21 4407 ioctl-out-status h=1 = ready";
        const char* handle_4 = under_freedos() ? "21 4400 ioctl-get-info h=4 \"PRN\" = info=####h"
                                               : "21 4400 ioctl-get-info h=4 \"CON\" = info=80D3h";
        for (const char* line : {"21 0B input-status = not-ready", "21 4406 ioctl-in-status h=0 \"CON\" = not-ready",
                                 output_status, "21 45 dup h=0 \"CON\" = h=#",
                                 "21 4406 ioctl-in-status h=# \"CON\" = not-ready", "21 3E close h=# \"CON\" = ok",
                                 handle_4,
                                 "21 71A0 lfn-volume-info \"C:\\\" = unsupported"}) {
            EXPECT_TRUE(holds_block(log, {line})) << setup << ": " << line << "\n" << log;
        }
        // The date and time that the child set are the ones its find-first entry
        // gives. DOSBox 0.74 leaves set-file-time undone (a file created with
        // 1980-01-01 set keeps the host's time of its last write), so there the
        // entry may be a tick of two seconds later when the close crosses one.
        if (!under_freedos()) continue;
        std::vector<std::string> lines = lines_of(log);
        std::string stamp, found;
        for (const std::string& line : lines) {
            if (line.rfind("21 5700 ", 0) == 0) stamp = line.substr(line.size() - 19);
            if (line.rfind("21 4E ", 0) == 0) found = line.substr(line.size() - 19);
        }
        EXPECT_EQ(stamp, found) << setup;
    }
    // The BIOS and mouse queries, as DOSBox answers them.
    if (!under_freedos()) {
        std::string log = session.get("all").read("LOG.TXT");
        EXPECT_TRUE(holds_block(log, {"10 12 get-ega-info = mono=0 mem=3 feature=00h switches=09h"})) << log;
        EXPECT_TRUE(holds_block(log, {"33 000B get-motion = dx=0 dy=0", "33 0024 get-info = 8.05 type=4 irq=0"}))
            << log;
    }
}

// FAMILY.EXE xms: the XMS driver's calls go through the monitor's entry under
// -memory and -all, and under a profile of one's own that names only the key xms
// (INT 2Fh is then watched with no rules): the child prints the same as alone, so
// its block was allocated, the data moved there and back intact and the second
// free failed, and the log shows each call with its result. A program that hooks
// the driver's chain at the monitor's entry (its short jump) sees its call too.
TEST(ShippedProfile, TheXmsDriversCallsAreLoggedAndItsMemoryWorks) {
    dos_session session("profiles_xms");
    session.default_files["MIRVEX.INI"] = shipped_profile();
    session.add("alone", " xms", "\\T\\FAMILY.EXE");
    session.add("memory", " -memory LOG.TXT \\T\\FAMILY.EXE xms");
    session.add("all", " -all LOG.TXT \\T\\FAMILY.EXE xms");
    scenario& own = session.add("own", " LOG.TXT \\T\\FAMILY.EXE xms");
    own.files["MIRVEX.INI"] = "[mirvex.default]\r\nXMS=x\r\n[x]\r\n?\?=\"XMS %02X\\n\",ah\r\n"
                              "[x.result]\r\n!?\?=\" = failed %02Xh\\n\",bl\r\n?\?=\" = %u\\n\",ax\r\n";
    // Without results every call is chained to the driver: examined (09h, which a
    // rule logs) or at once (the others).
    scenario& chained = session.add("chained", " LOG.TXT \\T\\FAMILY.EXE xms");
    chained.files["MIRVEX.INI"] = "[mirvex.default]\r\nxms=y\r\n[y]\r\n09=\"XMS 09 %u KB\\n\",dx\r\n";
    // A program that hooks itself into the driver's chain at the entry it got.
    session.add("hook alone", " xmshook", "\\T\\FAMILY.EXE");
    session.add("hook", " -memory LOG.TXT \\T\\FAMILY.EXE xmshook");
    session.run();
    const scenario& hook = session.get("hook");
    EXPECT_EQ(session.get("hook alone").output, "version 0300\r\nseen by the hook 0001\r\n");
    EXPECT_EQ(hook.output, "version 0300\r\nseen by the hook 0001\r\n");
    EXPECT_TRUE(holds_block(hook.read("LOG.TXT"), {"XMS 00 version = 3.## rev=* hma=#"})) << hook.read("LOG.TXT");
    const scenario& alone = session.get("alone");
    EXPECT_EQ(alone.status, family_exit_code);
    EXPECT_EQ(alone.output, "version 0300\r\nalloc 0001\r\nmove there 0001\r\nmove back 0001\r\n"
                            "moved back the bytes moved\r\nfree 0001\r\nfree again 0000\r\nerror 00A2\r\n");
    const std::vector<std::string> driver_lines = {
        "XMS 00 version = 3.## rev=* hma=#",
        "XMS 08 query-free = largest * KB total * KB",
        "XMS 09 alloc 16 KB = handle=*",
        "XMS 0B move 00000010h 0:########h *:00000000h = ok",
        "XMS 0B move 00000010h *:00000000h 0:########h = ok",
        "XMS 0A free handle=* = ok",
        "XMS 0A free handle=* = error A2h",
    };
    for (const char* setup : {"memory", "all", "own", "chained"}) {
        const scenario& s = session.get(setup);
        EXPECT_EQ(s.error, "") << setup;
        EXPECT_EQ(s.status, family_exit_code) << setup;
        EXPECT_EQ(s.output, alone.output) << setup;
        std::string log = s.read("LOG.TXT");
        if (std::string(setup) == "chained") {
            EXPECT_EQ(log, "XMS 09 16 KB\r\n");
            continue;
        }
        if (std::string(setup) == "own") {
            EXPECT_TRUE(holds_block(log, {"XMS 00 = *", "XMS 08 = *", "XMS 09 = 1", "XMS 0B = 1", "XMS 0B = 1",
                                          "XMS 0A = 1", "XMS 0A = failed A2h"}))
                << log;
            EXPECT_EQ(log.find("2F"), std::string::npos) << log;
            continue;
        }
        EXPECT_TRUE(holds_block(log, {"2F 4300 xms-check = 80h", "2F 4310 xms-entry = ####:####"})) << setup << log;
        // The child's output comes between them under -all.
        std::string driver_log;
        for (const std::string& line : lines_of(log)) {
            if (line.rfind("XMS ", 0) == 0) driver_log += line + "\n";
        }
        EXPECT_TRUE(holds_block(driver_log, driver_lines)) << setup << "\n" << log;
    }
}

// Every rule costs memory: with upper memory, every setup but [mirvex.all] and
// [mirvex.default] leaves the child what a profile of one rule leaves it (the whole
// resident part, PSP and environment go up). Those two with their results need
// more than DOSBox's 64 KB block: their resident code stays low, and the child
// still runs.
// TCHILD.EXE `where` prints its PSP paragraph and its largest free block.
TEST(ShippedProfile, EverySetupButAllFitsUpperMemoryLikeOneRule) {
    if (!configuration_of_this_run().upper_memory) GTEST_SKIP() << "only with upper memory";
    std::vector<std::string> setups = setup_words(shipped_profile());
    dos_session session("profiles_fit");
    session.default_files["MIRVEX.INI"] = shipped_profile();
    for (const auto& setup : setups) session.add(setup, " -" + setup + " LOG.TXT \\T\\TCHILD.EXE where");
    session.add("one rule", " LOG.TXT \\T\\TCHILD.EXE where").files["MIRVEX.INI"] =
        "[mirvex.default]\r\n66=r\r\n[r]\r\nFF=\"never\"\r\n";
    session.run();
    const scenario& one = session.get("one rule");
    ASSERT_FALSE(one.output.empty());
    for (const auto& setup : setups) {
        const scenario& s = session.get(setup);
        EXPECT_EQ(s.error, "") << setup;
        EXPECT_EQ(s.status, 0) << setup;
        EXPECT_FALSE(s.output.empty()) << setup;
        // Neither DOSBox's 64 KB upper block nor JEMM386's 56 KB one under FreeDOS
        // holds the default setup whole since it shows the answer of every call
        // that answers in registers (about 68 KB): its data goes up, its code
        // goes to the top of conventional memory, above the child. JEMM386's block
        // holds none of the setups whose rules name the forms of data and answers,
        // whose code (2.8 KB) they keep: -calls, -files and -memory (its XMS moves),
        // nor -video since the fast path took a text's precision and the pages of the
        // start-up's code are written over (56 560 bytes, where 56 160 are free there);
        // DOSBox's no longer holds -calls with the code of the stop and of the log
        // kept open too.
        bool beyond_upper_block =
            setup == "calls" || (under_freedos() && (setup == "files" || setup == "memory" || setup == "video"));
        if (setup == "all" || setup == "default" || beyond_upper_block) {
            std::printf("-%s: %s, one rule: %s", setup.c_str(), s.output.c_str(), one.output.c_str());
            continue;
        }
        EXPECT_EQ(s.output, one.output) << "-" << setup << " keeps more conventional memory than one rule";
    }
}

// CR LF after every line, at most 78 columns, printable ASCII.
void expect_dos_text(const std::string& name, const std::string& text) {
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
    size_t line = 1;
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << name << " line " << line << ": CR without LF";
            continue;
        }
        if (c == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << name << " line " << line << ": LF without CR";
            EXPECT_LE(column, 78u) << name << " line " << line;
            ++line;
            column = 0;
            continue;
        }
        EXPECT_TRUE(c >= 32 && c < 127) << name << " line " << line << ": byte " << static_cast<int>(c);
        ++column;
    }
}

TEST(Distribution, DistTargetPacksTheThreeFiles) {
    fs::path zip = fs::path(MIRVEX_BINARY_DIR) / "dist" / "MIRVEX.ZIP";
    fs::path unpacked = fs::path(MIRVEX_SCRATCH_DIR) / "dist";
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    std::string cmake = std::string("'") + MIRVEX_CMAKE_COMMAND + "'";
    std::string build = cmake + " --build '" + MIRVEX_BINARY_DIR + "' --target dist > '" +
                        (unpacked / "build.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << host_file_bytes(unpacked / "build.log");
    ASSERT_TRUE(fs::exists(zip));
    fs::create_directories(unpacked / "files");
    std::string extract = "cd '" + (unpacked / "files").string() + "' && " + cmake + " -E tar xf '" + zip.string() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);

    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked / "files")) {
        names.insert(fs::relative(entry.path(), unpacked / "files").string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"MIRVEX.EXE", "MIRVEX.INI", "MIRVEX.TXT"}));

    EXPECT_EQ(host_file_bytes(unpacked / "files" / "MIRVEX.EXE"), host_file_bytes(fs::path(MIRVEX_DOS_DIR) / "MIRVEX.EXE"));
    std::string profile = host_file_bytes(unpacked / "files" / "MIRVEX.INI");
    EXPECT_EQ(profile, dos_text(shipped_profile()));
    std::string guide = host_file_bytes(unpacked / "files" / "MIRVEX.TXT");
    expect_dos_text("MIRVEX.TXT", guide);
    EXPECT_NE(guide.find("80386"), std::string::npos) << "the guide names the processor it needs";
}

}  // namespace
