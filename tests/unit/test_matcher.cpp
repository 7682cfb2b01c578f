// Rule matching and operand evaluation: which rule a call takes, what each operand
// text yields, the texts that memory and literal operands leave in the slot ring, and
// what reaches the log file.
#include "config/rule_table.h"
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test loads the register snapshot and emulated memory, calls the matcher, and then checks
// what it left behind: the returned word, the ring text, slot_index, format_copy or the bytes of
// the log file. All of these except the returned word are shared state, so the fixture resets it
// before every test. Operand tests call evaluate_operand directly, while rule tests build a table
// with make_table and pass it to match_rules. Setting the InDOS byte makes messages wait in
// memory, and they reach the file only through a later log or match call made with the byte back
// at zero.
constexpr const char* log_path = "C:\\LOG.TXT";

// The offset wraps at 64 KB within the segment: three bytes at FFFEh would put the third at offset
// 0000h of the same segment. Tests that cross the boundary therefore poke the rest separately into
// the next segment. The length is the string's size, so inner NULs are written and no terminator
// is added.
void poke_text(uint16_t segment, uint16_t offset, const std::string& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) host_poke(segment, static_cast<uint16_t>(offset + k), bytes[k]);
}

// Changing the byte writes nothing to the log by itself; after clearing it, a test still has to
// make a call that releases the held text.
void set_indos(uint8_t value) {
    far_address indos = host_indos_address();
    host_poke(indos.segment, indos.offset, value);
}

// A fresh machine, nothing held by the log sink, an empty log file, a zeroed snapshot
// and the ring starting at slot 0. DOS stays free: the host's flag bytes are zero.
class MatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_test_machine();
        // Text still held from an earlier test is sent to a file of its own, so it cannot turn up
        // in log_path. The name is switched only after the pending buffer has been seen to be
        // empty.
        log_file_name = "C:\\FLUSHED.TXT";
        log_message("", nullptr);
        ASSERT_EQ(pending_buffer[0], '\0');
        log_file_name = log_path;
        // log_text expects its read to succeed even in tests that log nothing, so the file has to
        // exist, and it has to be empty for whole-file comparisons.
        host_write_file(log_path, "");
        snapshot = register_snapshot{};
        slot_index = 0;
    }
    void TearDown() override { log_file_name = nullptr; }

    // Returns the raw bytes, so expectations with line ends go through crlf(). Reading does not
    // release held text: while the InDOS byte is set, a matched message is not visible here.
    static std::string log_text() {
        std::string bytes;
        EXPECT_TRUE(host_read_file(log_path, &bytes));
        return bytes;
    }

    // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value. The fallback to an empty string keeps a null pointer out of the std::string
    // constructor when the check fails.
    static std::string slot_text(uint16_t word) {
        const char* text = designated_text(word);
        EXPECT_NE(text, nullptr) << "word " << word << " designates no slot";
        return text != nullptr ? text : "";
    }

    // Evaluates one operand that must produce a text, and returns that text.
    static std::string operand_text(const char* operand) {
        // slot_index stands at 16 after slot 15 has been used and is reduced only by the next
        // evaluation, so the mask is needed to predict the slot: 16 gives slot 0 and thus
        // first_slot_word.
        uint16_t before = slot_index & 15;
        uint16_t word = evaluate_operand(operand);
        EXPECT_EQ(word, first_slot_word + before) << operand;
        return slot_text(word);
    }
};

using OperandEval = MatcherTest;
using MatchRules = MatcherTest;

// ---- Register operands ----------------------------------------------------------

TEST_F(OperandEval, RegisterNamesInAnyCaseGiveTheirValueAndTakeNoSlot) {
    // All the values differ, and so do the eight bytes of ax to dx, so a name tied to the wrong
    // register or the wrong half cannot pass: from 1234h, ah must give 12h and al 34h.
    snapshot.ax = 0x1234;
    snapshot.bx = 0x5678;
    snapshot.cx = 0x9ABC;
    snapshot.dx = 0xDEF0;
    snapshot.ds = 0x1111;
    snapshot.es = 0x2222;
    snapshot.cs = 0x3333;
    snapshot.ss = 0x4444;
    snapshot.di = 0x5555;
    snapshot.si = 0x6666;
    snapshot.bp = 0x7777;
    snapshot.sp = 0x8888;
    snapshot.ip = 0x9999;
    snapshot.flags = 0xF202;
    snapshot.intno = 0x21;
    const struct {
        const char* text;
        uint16_t value;
    } cases[] = {
        {"ax", 0x1234},  {"AX", 0x1234}, {"Ax", 0x1234}, {"bx", 0x5678},  {"cX", 0x9ABC},  {"dx", 0xDEF0},
        {"ah", 0x12},    {"BH", 0x56},   {"ch", 0x9A},   {"Dh", 0xDE},    {"al", 0x34},    {"bL", 0x78},
        {"CL", 0xBC},    {"dl", 0xF0},   {"ds", 0x1111}, {"ES", 0x2222},  {"cs", 0x3333},  {"Ss", 0x4444},
        {"di", 0x5555},  {"SI", 0x6666}, {"bp", 0x7777}, {"sP", 0x8888},  {"IP", 0x9999},  {"flags", 0xF202},
        {"FLAGS", 0xF202}, {"intno", 33}, {"INTNO", 33},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate_operand(c.text), c.value) << c.text;
        EXPECT_EQ(slot_index, 0) << c.text;
    }
}

TEST_F(OperandEval, IntnoShowsTheWholeSetupNumber) {
    // The value does not fit in a byte; a reading cut to its low byte would give 21h.
    snapshot.intno = 0x121;
    EXPECT_EQ(evaluate_operand("intno"), 0x121);
}

TEST_F(OperandEval, NamesThatNameNothingGiveZeroAndTakeNoSlot) {
    poke_text(0, 0, "memory");  // DS:SI is 0:0, so a wrongly accepted name would read this
    // Among these are prefixes in upper case, prefixes with a missing or impossible register pair,
    // pairs with only one valid half, names with a blank or letter too many, and texts that lack
    // the opening double quote. A closing quote alone, as in abc", does not make a literal.
    const char* cases[] = {
        nullptr, "",     "A_dssi", "H_dssi", "a_dsxx", "h_zz",  "a_",    "h_",     "a_ax", "h_intno",
        "dsxx",  "xxsi", "dssi ",  " ax",    "axx",    "a",     "fl",    "'abc'",  "abc\"", "b_dssi",
        "D_dssi", "d_dsxx", "d_",    "d_ax",   "F_dsdx", "f_dsxx", "f_",     "f_si",
        "indo",   "indoss", "in_do",  "in-dos",
    };
    for (const char* text : cases) {
        EXPECT_EQ(evaluate_operand(text), 0) << (text != nullptr ? text : "(absent)");
        EXPECT_EQ(slot_index, 0) << (text != nullptr ? text : "(absent)");
    }
}

// ---- Literal operands -------------------------------------------------------------

TEST_F(OperandEval, LiteralsLoseTheirQuotes) {
    const std::string two_hundred(200, 'q');
    const std::string quote_at_191 = "\"" + std::string(190, 'r') + "\"tail\"";
    // Only the opening quote and a quote that ends the copied text are removed, so "a"b" keeps its
    // middle one. The length limit applies first, which decides the last two cases. An empty
    // result still takes a slot, as operand_text checks.
    const struct {
        std::string operand;
        std::string text;
    } cases[] = {
        {"\"abc\"", "abc"},
        {"\"\"", ""},
        {"\"", ""},
        {"\"a\"b\"", "a\"b"},
        {"\"line\n%d\"", "line\n%d"},
        {"\"" + two_hundred + "\"", std::string(191, 'q')},   // cut, the closing quote lost with the rest
        {quote_at_191, std::string(190, 'r')},                // the 191st character is a quote: removed
    };
    for (const auto& c : cases) EXPECT_EQ(operand_text(c.operand.c_str()), c.text) << c.operand;
}

// ---- Memory operands ---------------------------------------------------------------

TEST_F(OperandEval, EveryMemoryNameReadsItsOwnSegmentAndOffsetRegisters) {
    const char* segments[] = {"ds", "es", "cs", "ss"};
    // Entry k is the snapshot field for the name at k in the list above, so each pair of lists
    // must be kept in the same order.
    uint16_t register_snapshot::*segment_fields[] = {&register_snapshot::ds, &register_snapshot::es,
                                                     &register_snapshot::cs, &register_snapshot::ss};
    const char* offsets[] = {"ax", "bx", "cx", "dx", "di", "si"};
    uint16_t register_snapshot::*offset_fields[] = {&register_snapshot::ax, &register_snapshot::bx,
                                                    &register_snapshot::cx, &register_snapshot::dx,
                                                    &register_snapshot::di, &register_snapshot::si};
    // The segments become 1000h to 4000h and the offsets 100h to 600h, so the 24 addresses lie at
    // least 256 bytes apart. No 63-byte area reaches another marker, and the bytes after each
    // marker stay zero.
    for (int s = 0; s < 4; ++s) snapshot.*segment_fields[s] = static_cast<uint16_t>(0x1000 * (s + 1));
    for (int o = 0; o < 6; ++o) snapshot.*offset_fields[o] = static_cast<uint16_t>(0x100 * (o + 1));

    for (int s = 0; s < 4; ++s) {
        for (int o = 0; o < 6; ++o) {
            char marker = static_cast<char>('A' + s * 6 + o);
            host_poke(snapshot.*segment_fields[s], snapshot.*offset_fields[o], static_cast<uint8_t>(marker));
            std::string pair = std::string(segments[s]) + offsets[o];
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(marker));
            std::string hex_text = hex;
            for (int k = 1; k < 63; ++k) hex_text += " 00";

            // Three texts for each of 24 pairs make 72 evaluations, more than four rounds of the
            // ring, so each text is copied out and compared before its slot is used again.
            EXPECT_EQ(operand_text(pair.c_str()), std::string(1, marker)) << pair;
            EXPECT_EQ(operand_text(("a_" + pair).c_str()), marker + std::string(62, '*')) << pair;
            EXPECT_EQ(operand_text(("h_" + pair).c_str()), hex_text) << pair;
        }
    }
}

TEST_F(OperandEval, MemoryNamesCompareWithoutCaseAfterAnExactPrefix) {
    snapshot.ds = 0x1000;
    snapshot.si = 0x0010;
    poke_text(0x1000, 0x0010, "AB");
    EXPECT_EQ(operand_text("DSSI"), "AB");
    EXPECT_EQ(operand_text("dSsI"), "AB");
    // Only the register pair ignores case; the prefix stays in lower case, since A_dssi and H_dssi
    // are among the names that give zero.
    EXPECT_EQ(operand_text("a_DSSI"), "AB" + std::string(61, '*'));
    EXPECT_EQ(operand_text("h_DsSi").substr(0, 9), "41 42 00 ");
}

TEST_F(OperandEval, StringFormStopsAtNulAndHidesControlBytes) {
    snapshot.es = 0x2000;
    snapshot.di = 0x0100;
    // The length of 10 takes in the terminating NUL, which ends the text after nine characters.
    // 01h and 1Fh become stars while the blank at 20h is kept, so the border lies there. 80h and
    // FFh must stay as they are, which a comparison on signed characters would get wrong.
    poke_text(0x2000, 0x0100, std::string("Hi\x01\x1f \x7f\x80\xff.", 10));
    EXPECT_EQ(operand_text("esdi"), std::string("Hi** \x7f\x80\xff.", 9));
}

TEST_F(OperandEval, StringFormWithoutNulKeeps191Characters) {
    snapshot.ds = 0x3000;
    snapshot.dx = 0x0000;
    // There is no NUL within 300 bytes, so only the length limit can end the text.
    poke_text(0x3000, 0, std::string(300, 'm'));
    EXPECT_EQ(operand_text("dsdx"), std::string(191, 'm'));
}

TEST_F(OperandEval, CharacterFormIsAlways63Characters) {
    snapshot.ds = 0x3000;
    snapshot.bx = 0x0040;
    poke_text(0x3000, 0x0040, "AB");
    EXPECT_EQ(operand_text("a_dsbx"), "AB" + std::string(61, '*'));

    // Bytes past a NUL still count, and printable bytes are kept as they are.
    poke_text(0x3000, 0x0040, std::string("x\0y\x1f \xfe", 6) + std::string(70, 'z'));
    // Six bytes of the first part and 57 of the 70 letters make up the 63 characters. The NUL and
    // 1Fh each turn into a star, and neither ends the text.
    EXPECT_EQ(operand_text("a_dsbx"), std::string("x*y* \xfe", 6) + std::string(57, 'z'));
}

TEST_F(OperandEval, HexFormIs63LowerCaseGroupsWithoutTrailingBlank) {
    snapshot.ss = 0x4000;
    snapshot.cx = 0x0200;
    std::string bytes;
    std::string expected;
    for (int k = 0; k < 64; ++k) {
        // The factor is odd, so all 64 bytes differ. They begin A0h, C5h, EAh, 0Fh, which tests
        // both lower-case digits and the leading zero.
        uint8_t b = static_cast<uint8_t>(k * 37 + 0xA0);
        bytes += static_cast<char>(b);
        // The 64th byte goes into memory but not into the expected text, so reading one byte too
        // many would show. 62 groups of three characters and a last one of two give the 188
        // checked below.
        if (k < 63) {
            char group[4];
            std::snprintf(group, sizeof group, k < 62 ? "%02x " : "%02x", b);
            expected += group;
        }
    }
    poke_text(0x4000, 0x0200, bytes);
    std::string text = operand_text("h_sscx");
    EXPECT_EQ(text.size(), 188u);
    EXPECT_EQ(text, expected);
}

TEST_F(OperandEval, AreasCrossingOffsetFFFFGoOnInTheNext64K) {
    snapshot.ds = 0x1000;
    snapshot.si = 0xFFF0;
    // The 16 letters fill offsets FFF0h to FFFFh exactly. The next byte is at linear address
    // 20000h, which is 2000:0000.
    poke_text(0x1000, 0xFFF0, "abcdefghijklmnop");
    host_poke(0x2000, 0x0000, 'Z');  // where byte 16 belongs
    host_poke(0x1000, 0x0000, 'W');  // where a wrapping read would find it
    EXPECT_EQ(operand_text("dssi"), "abcdefghijklmnopZ");
    EXPECT_EQ(operand_text("a_dssi"), "abcdefghijklmnopZ" + std::string(46, '*'));
    // Each group takes three characters, so byte 16 begins at character 48.
    EXPECT_EQ(operand_text("h_dssi").substr(16 * 3, 5), "5a 00");
}

TEST_F(OperandEval, DollarFormEndsAtTheDollarAndShowsNulAsAStar) {
    snapshot.ds = 0x5000;
    snapshot.dx = 0x0100;
    // Neither a NUL nor a control byte ends this form; only the dollar or the limit of 191
    // characters does. In the fourth case x, the star for the NUL and 189 letters reach the limit,
    // and in the fifth the dollar comes right after the 191st character, so nothing is lost.
    const struct {
        std::string memory;
        std::string text;
    } cases[] = {
        {"Hello$world", "Hello"},
        {"$", ""},
        {std::string("a\0b\x07\r\n$c", 8), "a*b***"},  // the NUL is written by the call too
        {std::string("x\0", 2) + std::string(300, 'y'), "x*" + std::string(189, 'y')},  // no '$': 191
        {std::string(191, 'z') + "$", std::string(191, 'z')},
        {std::string(190, 'w') + "\xfe$", std::string(190, 'w') + "\xfe"},
    };
    for (const auto& c : cases) {
        poke_text(0x5000, 0x0100, c.memory);
        EXPECT_EQ(operand_text("d_dsdx"), c.text) << c.memory.substr(0, 20);
        // Clearing the area keeps the bytes of a long case from lying behind a shorter one that
        // follows.
        poke_text(0x5000, 0x0100, std::string(c.memory.size(), '\0'));
    }
    poke_text(0x5000, 0x0100, "Case$");
    EXPECT_EQ(operand_text("d_DsDx"), "Case");

    // Across offset FFFFh the text goes on in the next 64 KB, as the other forms do.
    snapshot.dx = 0xFFFE;
    // These two bytes fill offsets FFFEh and FFFFh, and the text continues at 6000:0000, the
    // linear address right after 5000:FFFF.
    poke_text(0x5000, 0xFFFE, "ab");
    poke_text(0x6000, 0x0000, "c$");
    EXPECT_EQ(operand_text("d_dsdx"), "abc");
}

TEST_F(OperandEval, FcbFormReadsAnExtendedFcbFromItsStandardPart) {
    snapshot.ds = 0x5000;
    snapshot.dx = 0x0200;
    // One drive byte, eight characters of name and three of extension make 12 bytes, and 51 more
    // bring the area to the 63 that are shown. The drive number 03h is a control byte, so it
    // appears as a star.
    const std::string standard = std::string("\x03NAME    TXT", 12) + std::string(51, 'r');
    const std::string standard_text = "*NAME    TXT" + std::string(51, 'r');
    const struct {
        std::string memory;
        std::string text;
    } cases[] = {
        {standard, standard_text},
        {std::string("\xff\0\0\0\0\0\x10", 7) + standard, standard_text},  // 7 bytes of header first
        {std::string("\xfe", 1) + standard, "\xfe" + standard_text.substr(0, 62)},  // only FFh marks one
    };
    for (const auto& c : cases) {
        poke_text(0x5000, 0x0200, c.memory);
        EXPECT_EQ(operand_text("f_dsdx"), c.text) << c.memory.substr(0, 13);
    }

    // A header that ends past offset FFFFh: the standard part lies in the next 64 KB.
    snapshot.dx = 0xFFFC;
    // Four header bytes fit before the end of the 64 KB and three follow at 6000:0000, so the
    // standard part begins at 6000:0003.
    poke_text(0x5000, 0xFFFC, std::string("\xff\0\0\0", 4));
    poke_text(0x6000, 0x0000, std::string("\0\0\x02", 3) + standard);
    EXPECT_EQ(operand_text("f_DSDX"), standard_text);
}

// ---- DOS's InDOS byte --------------------------------------------------------------

TEST_F(OperandEval, IndosGivesTheInDosByteAndTakesNoSlot) {
    dos_busy();  // looks the flag up, as the monitor does before the hooks go in
    // The byte is passed on as it is, not reduced to 0 or 1: FFh must come back as 255.
    for (uint8_t value : {0, 1, 2, 0xFF}) {
        set_indos(value);
        EXPECT_EQ(evaluate_operand("indos"), value);
        EXPECT_EQ(evaluate_operand("InDOS"), value);
        EXPECT_EQ(slot_index, 0) << int(value);
    }
}

TEST_F(OperandEval, IndosIsZeroBeforeTheFlagIsLookedUp) {
    // indos_flag is shared by the whole program, so the address found earlier is kept and put back
    // at the end for the tests that follow.
    far_address found = indos_flag;
    indos_flag = far_address{0, 0};
    host_poke(0, 0, 1);  // what a read at 0:0 would find
    EXPECT_EQ(evaluate_operand("indos"), 0);
    // Even without a known flag the mark is a text operand: it takes a slot and leaves an empty
    // string there, unlike indos, which gives a plain zero.
    EXPECT_EQ(operand_text("in_dos"), "");
    indos_flag = found;
}

TEST_F(OperandEval, InDosMarkIsATextOnlyWhileTheByteIsSet) {
    dos_busy();
    // Any value other than zero that is tried here, 1 or 2, sets the mark. The mark brings its own
    // leading blank, so a format can put %s directly after a word and leave no stray blank when
    // the text is empty.
    const struct {
        uint8_t indos;
        const char* operand;
        const char* text;
    } cases[] = {
        {0, "in_dos", ""}, {1, "in_dos", " in-dos"}, {2, "IN_DOS", " in-dos"}, {0, "In_Dos", ""},
    };
    for (const auto& c : cases) {
        set_indos(c.indos);
        EXPECT_EQ(operand_text(c.operand), c.text) << c.operand << " " << int(c.indos);
    }
}

// ---- The slot ring --------------------------------------------------------------------

TEST_F(OperandEval, TextOperandsCycleThroughSixteenSlots) {
    // Twenty literals fill all sixteen slots once and slots 0 to 3 a second time; the index is not
    // reset in between.
    for (int k = 0; k < 20; ++k) {
        std::string literal = "\"t" + std::to_string(k) + "\"";
        uint16_t word = evaluate_operand(literal.c_str());
        EXPECT_EQ(word, first_slot_word + k % 16) << k;
        EXPECT_EQ(slot_text(word), "t" + std::to_string(k));
    }
    // Slot 3 was filled again by the twentieth operand; slot 4 still holds the fifth.
    EXPECT_STREQ(text_slot_ring[3], "t19");
    EXPECT_STREQ(text_slot_ring[4], "t4");
}

TEST_F(OperandEval, SlotIndexIsReducedAtEveryEvaluation) {
    // The reduction comes before the operand is looked at, so even an absent operand brings 16
    // back to 0, and a register name turns 25h into 5.
    slot_index = 16;
    EXPECT_EQ(evaluate_operand(nullptr), 0);
    EXPECT_EQ(slot_index, 0);

    slot_index = 0x25;
    EXPECT_EQ(evaluate_operand("ax"), 0);
    EXPECT_EQ(slot_index, 5);

    slot_index = 0xFFFF;
    EXPECT_EQ(evaluate_operand("\"x\""), first_slot_word + 15);
    // After slot 15 the index is left at 16, not 0; the next evaluation reduces it and takes slot
    // 0.
    EXPECT_EQ(slot_index, 16);
    EXPECT_EQ(evaluate_operand("\"y\""), first_slot_word);
    EXPECT_EQ(slot_index, 1);
}

// ---- Rules ---------------------------------------------------------------------------

// Rules as the loader stores them: eight pattern values and the quoted texts, each
// text with its NUL in one buffer per rule, the format first.
struct written_rule {
    std::vector<int16_t> pattern;  // AH first; missing bytes are open
    std::vector<std::string> params;
};

// The rules point into the buffers, so the table is usable only while this object lives. Each
// buffer is a separate allocation, so its texts stay in place when the vectors grow or the fixture
// is moved out of make_table.
struct rule_fixture {
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<rule> rules;
    const rule* data() const { return rules.data(); }
};

// Every written rule needs at least one parameter, because the format pointer is set to the start
// of the buffer whether or not a text was put there.
rule_fixture make_table(const std::vector<written_rule>& rules) {
    rule_fixture table;
    for (const written_rule& written : rules) {
        rule r{};
        // Zeroing is not enough, since 0 is a byte value that a pattern can ask for. Clearing
        // leaves all eight values open, and the loop below then sets just those that were written.
        clear_rule(r);
        for (int k = 0; k < pattern_bytes && k < int(written.pattern.size()); ++k) set_pattern_value(r, k, written.pattern[k]);
        size_t bytes = 0;
        for (const std::string& text : written.params) bytes += text.size() + 1;
        table.buffers.push_back(std::make_unique<char[]>(bytes));
        char* place = table.buffers.back().get();
        r.format = place;
        for (int n = 0; n < int(written.params.size()); ++n) {
            // Parameter 0 is the format, already set above, so operands are numbered from 1.
            if (n > 0) set_operand(r, n, place);
            // The copy goes by size and not up to the first NUL, so a format with a 00h byte
            // inside arrives whole, with its terminator after it.
            std::memcpy(place, written.params[n].c_str(), written.params[n].size() + 1);
            place += written.params[n].size() + 1;
        }
        table.rules.push_back(r);
    }
    // A cleared rule without a format ends the table; loops over the rules stop at its null format
    // pointer.
    rule end{};
    clear_rule(end);
    table.rules.push_back(end);
    return table;
}

// All four registers are written on each call, with zero for those left out, so bytes from an
// earlier call in the same test cannot make a rule fit.
void set_byte_registers(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    snapshot.ax = ax;
    snapshot.bx = bx;
    snapshot.cx = cx;
    snapshot.dx = dx;
}

TEST_F(MatchRules, EachPatternValueTestsItsOwnByte) {
    set_byte_registers(0x0102, 0x0304, 0x0506, 0x0708);  // AH = 1, AL = 2, ... DL = 8
    for (int k = 0; k < pattern_bytes; ++k) {
        rule r{};
        clear_rule(r);
        set_pattern_value(r, k, static_cast<int16_t>(k + 1));
        EXPECT_TRUE(rule_fits(r)) << "byte " << k;
        // The wrong value is the one held by the other half of the same register: for AH the rule
        // asks for 2, which AL holds, and for AL it asks for 1. This catches halves tested in
        // swapped order.
        set_pattern_value(r, k, static_cast<int16_t>(k % 2 == 0 ? k + 2 : k));  // its neighbour's value
        EXPECT_FALSE(rule_fits(r)) << "byte " << k;
    }
    rule all{};
    clear_rule(all);
    for (int k = 0; k < pattern_bytes; ++k) set_pattern_value(all, k, static_cast<int16_t>(k + 1));
    EXPECT_TRUE(rule_fits(all));
    // DL holds 8, so a single mismatch in the last place must spoil a rule whose other seven
    // values fit. It also shows that 0 is compared as a value and not taken as open.
    set_pattern_value(all, 7, 0);
    EXPECT_FALSE(rule_fits(all));
}

TEST_F(MatchRules, FirstFittingRuleWinsAndOthersAreIgnored) {
    auto table = make_table({
        {{0x21, 0x09}, {"\"print\n\""}},
        {{0x21}, {"\"dos\n\""}},
        {{}, {"\"any\n\""}},
        {{0x30}, {"\"never\n\""}},
    });
    // 2109h takes the first rule. 2100h fails it on AL and falls to the second. 3000h is caught by
    // the open rule before its own rule is reached, and 0921h has the bytes swapped, so it too
    // ends at the open rule.
    for (uint16_t ax : {0x2109, 0x2100, 0x3000, 0x0921}) {
        set_byte_registers(ax);
        match_rules(table.data());
    }
    EXPECT_EQ(log_text(), crlf("print\ndos\nany\nany\n"));
}

TEST_F(MatchRules, UnmatchedCallWritesNothingButReleasesHeldText) {
    auto table = make_table({{{0x4C}, {"\"exit %x\n\"", "al"}}});
    set_byte_registers(0x3D00);
    int opens = host_open_count();
    match_rules(table.data());
    EXPECT_EQ(host_open_count(), opens);  // nothing held: the file is not even opened
    EXPECT_EQ(log_text(), "");

    far_address indos = host_indos_address();
    host_poke(indos.segment, indos.offset, 1);
    // This call fits the rule, but with the InDOS byte set its line is only held, so the file must
    // still be empty.
    set_byte_registers(0x4C07);
    match_rules(table.data());
    EXPECT_EQ(log_text(), "");
    host_poke(indos.segment, indos.offset, 0);

    // No rule fits this call either, yet it must write out the line held before. Otherwise held
    // text would wait for the next call that happens to match.
    set_byte_registers(0x3D00);
    match_rules(table.data());
    EXPECT_EQ(log_text(), crlf("exit 7\n"));
}

TEST_F(MatchRules, EmptyTableOrNoRulesLogsNothing) {
    // Even an empty list gives one entry, the closing rule, so this differs from the null pointer
    // tried next.
    auto table = make_table({});
    match_rules(table.data());
    match_rules(nullptr);
    EXPECT_EQ(log_text(), "");
}

TEST_F(MatchRules, OperandsAreEvaluatedLastFirstAndPassedFirstFirst) {
    snapshot.ax = 0x2109;
    snapshot.intno = 0x21;
    snapshot.ds = 0x1000;
    snapshot.dx = 0x0020;
    poke_text(0x1000, 0x0020, "Hello$");
    auto table = make_table({{{}, {"\"%s %x %d [%s] %s %s %s\n\"", "\"one\"", "ax", "intno", "dsdx", "\"five\"",
                                   "\"six\"", "\"seven\""}}});
    match_rules(table.data());
    EXPECT_EQ(log_text(), crlf("one 2109 33 [Hello$] five six seven\n"));
    // The seventh operand took the first slot and the first operand the last one.
    EXPECT_STREQ(text_slot_ring[0], "seven");
    // Seven, six and five took slots 0 to 2. The registers ax and intno take none, so the first
    // operand follows directly in slot 4 and the index ends at 5. The string form also keeps the
    // dollar, which only the d_ form treats as an end.
    EXPECT_STREQ(text_slot_ring[3], "Hello$");
    EXPECT_STREQ(text_slot_ring[4], "one");
    EXPECT_EQ(slot_index, 5);
}

TEST_F(MatchRules, AbsentAndUnknownOperandsPassZero) {
    snapshot.bx = 0xBEEF;
    // The format prints four values but only three operands are written, so the last zero comes
    // from an operand that is absent altogether.
    auto table = make_table({{{}, {"\"%x %x %x %x|\"", "bx", "", "nonsense"}}});
    match_rules(table.data());
    EXPECT_EQ(log_text(), "beef 0 0 0|");
    EXPECT_EQ(slot_index, 0);
}

TEST_F(MatchRules, FormatOfTwoQuotesLogsNothingButUsesSlots) {
    auto table = make_table({{{}, {"\"\"", "\"a\"", "\"b\""}}});
    match_rules(table.data());
    EXPECT_STREQ(format_copy, "");
    // The operands are evaluated even though the format yields nothing to print, so both literals
    // have moved the ring on.
    EXPECT_EQ(slot_index, 2);
    EXPECT_EQ(log_text(), "");
}

TEST_F(MatchRules, FormatCopyDropsQuotesAndKeeps127Characters) {
    const std::string long_run(130, 'x');
    const std::string quote_at_127 = "\"" + std::string(126, 'y') + "\"more\"";
    // The opening quote is skipped, at most 127 characters are copied, and only then is a quote at
    // the end of the copy removed. With 127 letters the closing quote is the 128th character and
    // is never copied, so no letter is lost.
    const struct {
        std::string format;
        std::string copy;
    } cases[] = {
        {"\"plain\"", "plain"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"inner \" quote\"", "inner \" quote"},
        {"\"" + long_run + "\"", std::string(127, 'x')},  // the closing quote is cut off with the rest
        {quote_at_127, std::string(126, 'y')},            // the 127th character is a quote: removed
        {"\"" + std::string(127, 'z') + "\"", std::string(127, 'z')},
    };
    std::string expected_log;
    for (const auto& c : cases) {
        auto table = make_table({{{}, {c.format}}});
        match_rules(table.data());
        EXPECT_EQ(std::string(format_copy), c.copy) << c.format;
        expected_log += c.copy;
    }
    EXPECT_EQ(log_text(), expected_log);
}

TEST_F(MatchRules, FormatEndsAtAStoredNulByte) {
    // The loader keeps an escaped 00h inside the format; the copy ends there.
    static const char stored[] = "\"ab\0cd\"";
    // The size leaves out only the array's own terminator, so the inner NUL and the cd" behind it
    // are stored too. The copy then ends in b, not in a quote, and nothing is removed from it.
    auto table = make_table({{{}, {std::string(stored, sizeof stored - 1)}}});
    match_rules(table.data());
    EXPECT_STREQ(format_copy, "ab");
    EXPECT_EQ(log_text(), "ab");
}

// ---- Words that designate texts ---------------------------------------------------

TEST_F(MatchRules, PercentSOfARegisterPrintsNullForEveryValue) {
    // Slots and held text that a register word equal to a slot word or to the held
    // text word would otherwise name.
    for (int k = 0; k < text_slot_count; ++k) std::snprintf(text_slot_ring[k], text_slot_size, "slot %d", k);
    auto table = make_table({{{}, {"\"%s|\"", "ax"}}});
    std::string once;
    // The counter is wider than the register because a 16-bit one would wrap from FFFFh to 0 and
    // the loop would never end.
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        snapshot.ax = static_cast<uint16_t>(value);
        match_rules(table.data());
        once += "(null)|";
    }
    EXPECT_EQ(log_text(), once);

    // The same calls while DOS is busy, a few hundred held at a time.
    host_write_file(log_path, "");
    for (uint32_t value = 0; value <= 0xFFFF;) {
        set_indos(1);
        // Each message has seven characters, so a full batch holds 5600. The inner loop advances
        // value itself and checks its end as well, since the last batch has only 736 calls.
        for (int held = 0; held < 800 && value <= 0xFFFF; ++held, ++value) {
            snapshot.ax = static_cast<uint16_t>(value);
            match_rules(table.data());
        }
        set_indos(0);
        log_message("", nullptr);
    }
    EXPECT_EQ(log_text(), once);
}

TEST_F(MatchRules, HeldMessageWithTheHeldTextWordReadsAsWrittenAtOnce) {
    auto table = make_table({{{}, {"\"[%s] [%s] %04X\n\"", "ax", "\"lit\"", "ax"}}});
    // The register holds the same word that stands for held text, FFF0h as the %04X shows. Coming
    // from a register it must print as (null) under %s, while %04X still gives the number.
    snapshot.ax = held_text_word;
    match_rules(table.data());
    std::string at_once = log_text();
    EXPECT_EQ(at_once, crlf("[(null)] [lit] FFF0\n"));

    host_write_file(log_path, "");
    set_indos(1);
    match_rules(table.data());  // held: the held text is then this buffer's own start
    match_rules(table.data());
    set_indos(0);
    log_message("", nullptr);
    EXPECT_EQ(log_text(), at_once + at_once);
}

TEST_F(MatchRules, TextOperandWordsStillNameTheirSlots) {
    // A text operand and a register operand holding the very same word.
    auto table = make_table({{{}, {"\"%s %s %s\"", "\"first\"", "ax", "dsdx"}}});
    snapshot.ds = 0x1000;
    snapshot.dx = 0x0040;
    poke_text(0x1000, 0x0040, std::string("path\0", 5));
    // Evaluation starts with the last operand, so dsdx takes slot 14, ax takes none and "first"
    // takes slot 15, whose word is given to ax below.
    slot_index = 14;
    snapshot.ax = first_slot_word + 15;  // the slot that "first" takes
    match_rules(table.data());
    // Two equal words print differently, so the kind of operand decides whether %s may follow the
    // word, not the value.
    EXPECT_EQ(log_text(), "first (null) path");
}

TEST_F(MatchRules, InDosMarkEndsTheLinesOfCallsMadeInsideDos) {
    auto table = make_table({{{0x00}, {"\"1A 00 get-ticks%s\n\"", "in_dos"}}, {{}, {"\"1A %02X indos=%u\n\"", "ah", "indos"}}});
    set_byte_registers(0x0000, 0, 0, 0);
    match_rules(table.data());
    set_indos(1);
    match_rules(table.data());  // held while DOS is busy, with the mark
    set_byte_registers(0x0200, 0, 0, 0);
    match_rules(table.data());
    set_indos(0);
    // The byte is clear again, so this call first releases the two held lines and then adds its
    // own. The held line still says indos=1, because operands are evaluated when the call is
    // matched and not when the text is written.
    match_rules(table.data());
    set_byte_registers(0x0000, 0, 0, 0);
    match_rules(table.data());
    EXPECT_EQ(log_text(), crlf("1A 00 get-ticks\n1A 00 get-ticks in-dos\n1A 02 indos=1\n1A 02 indos=0\n1A 00 get-ticks\n"));
}

// ---- The AH values a table accepts ----------------------------------------------------

TEST_F(MatchRules, FirstByteSetHoldsTheAhOfEveryRuleOrAllOfThem) {
    // The set keeps one bit per AH value, eight to a byte with the lowest value in the lowest bit:
    // 21h is bit 1 of byte 4.
    auto has = [](const uint8_t* set, int ah) { return (set[ah >> 3] >> (ah & 7) & 1) != 0; };
    uint8_t set[first_byte_set_size];

    // The third rule asks for AH 00h, which must count as a value and set its own bit, while the
    // open AL behind it has no effect on the set.
    auto some = make_table({{{0x21, 0x09}, {"\"a\""}}, {{0x3D}, {"\"b\""}}, {{0x00, -1, 0x05}, {"\"c\""}}});
    first_bytes_that_fit(some.data(), set);
    for (int ah = 0; ah < 256; ++ah) EXPECT_EQ(has(set, ah), ah == 0x21 || ah == 0x3D || ah == 0x00) << ah;

    // A single rule with an open AH is enough to fill the whole set, even when its other bytes are
    // fixed.
    auto open_later = make_table({{{0x21}, {"\"a\""}}, {{-1, 0x02}, {"\"any AH\""}}});
    first_bytes_that_fit(open_later.data(), set);
    for (int ah = 0; ah < 256; ++ah) EXPECT_TRUE(has(set, ah)) << ah;

    auto none = make_table({});
    // The set is still full from the table before, so a table without rules has to clear it and
    // not merely add nothing.
    first_bytes_that_fit(none.data(), set);
    first_bytes_that_fit(nullptr, set);
    for (int ah = 0; ah < 256; ++ah) EXPECT_FALSE(has(set, ah)) << ah;

    // Whatever the set says, a call with another AH fits no rule of the table.
    for (int ah = 0; ah < 256; ++ah) {
        // The calls above left the set empty, so it has to be filled from this table again before
        // it is tested.
        first_bytes_that_fit(some.data(), set);
        if (has(set, ah)) continue;
        // AL is 09h as the first rule asks, so only AH keeps that rule from fitting. The promise
        // holds in one direction only: AH 21h is in the set, yet with AL 00h it fits none of these
        // rules.
        set_byte_registers(static_cast<uint16_t>(ah << 8 | 0x09), 0x0005, 0, 0x0005);
        for (const rule* r = some.data(); r->format != nullptr; ++r) EXPECT_FALSE(rule_fits(*r)) << ah;
    }
}

}  // namespace
