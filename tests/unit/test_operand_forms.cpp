// The operand forms of data and answers: bytes as escapes with a count, bytes and
// words of memory, packed DOS dates and times, memory at the current DTA (found in
// DOS's swappable data area) and the failure of a DOS call.
#include "config/rule_table.h"
#include "platform/operand_names.h"
#include "intercept/log_sink_parts.h"
#include "intercept/matcher.h"
#include "intercept/operand_forms.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs operand names against a made-up machine and compares what they give. Each fixture test
// starts from a reset machine and a zeroed snapshot, pokes memory, sets registers in snapshot,
// then evaluates a name. A number form is the word evaluate_operand returns; a text form returns a
// word that text_of follows to its string. snapshot, slot_index, the rule flags and
// critical_error_flag are globals shared with the evaluator, so they must be set before the
// evaluation. escape_bytes and dos_date_time_text are also called directly, without the fixture.
void poke_bytes(uint16_t segment, uint16_t offset, const std::string& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) {
        // The cast wraps at 64 KB: a run past FFFFh would go on at 0000h of the same segment, so
        // bytes for the next 64 KB need a call of their own.
        host_poke(segment, static_cast<uint16_t>(offset + k), static_cast<uint8_t>(bytes[k]));
    }
}

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    host_poke(segment, offset, static_cast<uint8_t>(value));
    host_poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

class OperandForms : public ::testing::Test {
protected:
    void SetUp() override {
        reset_test_machine();
        snapshot = register_snapshot{};
        slot_index = 0;
        // No profile is loaded here, so the loader's notes are set by hand; without the second one
        // the forms are unknown names and read as 0.
        rules_name_result_operands = true;
        rules_name_data_forms = true;
        critical_error_flag = host_critical_error_address();
    }
    void TearDown() override {
        rules_name_result_operands = false;
        rules_name_data_forms = false;
        critical_error_flag = far_address{0, 0};
    }

    // The DTA as DOS keeps it in its swappable data area: offset, then segment, at 0Ch.
    static void set_dta(uint16_t segment, uint16_t offset) {
        // Asks the host, not critical_error_flag, so the pointer lands in the data area whatever a
        // test has put in that variable.
        far_address sda = host_critical_error_address();
        poke_word(sda.segment, static_cast<uint16_t>(sda.offset + 0x0C), offset);
        poke_word(sda.segment, static_cast<uint16_t>(sda.offset + 0x0E), segment);
    }

    static std::string text_of(const char* operand) {
        uint16_t word = evaluate_operand(operand);
        const char* text = designated_text(word);
        // EXPECT lets the test go on after a null, so the return below must not build a
        // std::string from it.
        EXPECT_NE(text, nullptr) << operand;
        return text != nullptr ? text : "";
    }
};

TEST(EscapedBytes, EachByteAsCWritesIt) {
    struct escape_case {
        std::string bytes;
        const char* text;
    };
    // The last case holds 00h, '7', 00h, '8', 00h, 00h. The first NUL becomes \000, as \07 would
    // read back as the one byte 07h; 8 is no octal digit, so \0 is enough before it.
    const escape_case cases[] = {
        {"", "\"\""},
        {"Hello\r\n", "\"Hello\\r\\n\""},
        {std::string("A\0\x80\r\n\"\\", 7), "\"A\\0\\x80\\r\\n\\\"\\\\\""},
        {"\t\x1f\x7f\xff ~", "\"\\t\\x1f\\x7f\\xff ~\""},
        {"*", "\"*\""},
        // A NUL before an octal digit takes all three digits; before others one.
        {std::string("\0" "7\0" "8\0\0", 6), "\"\\0007\\08\\0\\0\""},
    };
    for (const escape_case& c : cases) {
        // A byte takes at most four characters, as in \x80 or \000; the 6 are two quotes, three
        // dots and the NUL.
        char text[4 * escaped_bytes_shown + 6];
        uint16_t n = escape_bytes(text, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                  static_cast<uint16_t>(c.bytes.size()));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(n, std::string(c.text).size());
    }
}

TEST(EscapedBytes, MoreThanTheShownBytesAreCutWithDotsAfterTheQuote) {
    std::string bytes(escaped_bytes_shown + 1, '\x80');
    std::string shown;
    for (uint16_t k = 0; k < escaped_bytes_shown; ++k) shown += "\\x80";
    char text[4 * escaped_bytes_shown + 6];
    // 65535 is far more than bytes holds, so the count may decide on the dots but not on how far
    // memory is read.
    for (uint16_t count : {uint16_t{escaped_bytes_shown + 1}, uint16_t{65535}}) {
        EXPECT_EQ(escape_bytes(text, reinterpret_cast<const uint8_t*>(bytes.data()), count), shown.size() + 5);
        EXPECT_EQ(std::string(text), "\"" + shown + "\"...");
    }
    escape_bytes(text, reinterpret_cast<const uint8_t*>(bytes.data()), escaped_bytes_shown);
    EXPECT_EQ(std::string(text), "\"" + shown + "\"");
}

TEST(DosDates, PackedFieldsInOrder) {
    struct date_case {
        uint16_t date, time;
        bool with_time;
        const char* text;
    };
    // 5C23h is year 46 from 1980, month 1, day 3; 72C3h is hour 14, minute 22 and 3 units of two
    // seconds. FFFFh as a time therefore ends in 31 * 2 = 62.
    const date_case cases[] = {
        {0x5E23, 0x20C7, true, "2027-01-03 04:06:14"},
        {0x5C23, 0x72C3, true, "2026-01-03 14:22:06"},
        {0x0021, 0x0000, true, "1980-01-01 00:00:00"},
        {0xFFFF, 0xFFFF, true, "2107-15-31 31:63:62"},  // out of range, shown as packed
        {0x5C23, 0xFFFF, false, "2026-01-03"},
    };
    for (const date_case& c : cases) {
        // Exactly the 19 characters of a date with its time, and the NUL.
        char text[20];
        EXPECT_EQ(dos_date_time_text(text, c.date, c.time, c.with_time), std::string(c.text).size());
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(OperandForms, EscapedFormReadsTheCountOfItsRegisterOrNumber) {
    poke_bytes(0x2000, 0x0100, std::string("A\0\x80\r\n\"\\xyz", 10));
    snapshot.ds = 0x2000;
    snapshot.dx = 0x0100;
    snapshot.cx = 7;
    snapshot.bp = 2;
    snapshot.ax = 0;
    struct text_case {
        const char* operand;
        const char* text;
    };
    // The displacement is hexadecimal, the count decimal: +7_3 reads three bytes from 0107h, _10
    // all ten poked ones, and +A_1 the zero byte just behind them at 010Ah. A count of 0 still
    // gives the two quotes.
    const text_case cases[] = {
        {"e_dsdx_cx", "\"A\\0\\x80\\r\\n\\\"\\\\\""},
        {"e_DsDx_Cx", "\"A\\0\\x80\\r\\n\\\"\\\\\""},
        {"e_dsdx_ax", "\"\""},
        {"e_dsdx_bp", "\"A\\0\""},
        {"e_dsdx_10", "\"A\\0\\x80\\r\\n\\\"\\\\xyz\""},
        {"e_dsdx+7_3", "\"xyz\""},
        {"e_dsdx+A_1", "\"\\0\""},
    };
    for (const text_case& c : cases) EXPECT_EQ(text_of(c.operand), c.text) << c.operand;
}

TEST_F(OperandForms, AnAreaPastOffsetFFFFGoesOnInTheNext64K) {
    // 3000:FFFF is linear 3FFFFh, so the byte after it is 4000:0000. The word at esdi+1 thus takes
    // its low byte 'b' from one segment and its high byte 'c' from the other.
    poke_bytes(0x3000, 0xFFFE, "ab");
    poke_bytes(0x4000, 0x0000, "cd");
    snapshot.es = 0x3000;
    snapshot.di = 0xFFFE;
    EXPECT_EQ(text_of("e_esdi_4"), "\"abcd\"");
    EXPECT_EQ(text_of("e_esdi+2_2"), "\"cd\"");
    EXPECT_EQ(evaluate_operand("w_esdi+1"), 'c' << 8 | 'b');
}

TEST_F(OperandForms, NamesThatAreNoFormGiveZeroAndTakeNoSlot) {
    snapshot.ds = 0x2000;
    snapshot.cx = 3;
    for (const char* operand : {"e_dsdx", "e_dsdx_", "e_dsdx_c", "e_dsdx_cxx", "e_dsdx_1x", "e_dsdx_65536", "e_dxdx_cx",
                                "e_dsdx+_cx", "e_dsdx+12345_cx", "E_dsdx_cx", "b_", "b_ds", "w_dsdx_cx", "t_dsdxx",
                                "t_ds", "t_cxdxax", "e_ax", "l_ax", "y_alx", "l_", "esdi+", "dt", "dtax", "dta+", "dta+1g", "failures", "fail", "x_dsdx_cx", "x_ds"}) {
        // Set back for each name, so that a slot taken is reported against the name that took it.
        slot_index = 0;
        EXPECT_EQ(evaluate_operand(operand), 0) << operand;
        EXPECT_EQ(slot_index, 0) << operand;
        // The name test and the evaluator have to refuse the same names.
        EXPECT_FALSE(names_result_operand(operand)) << operand;
    }
}

TEST_F(OperandForms, BytesAndWordsOfMemoryAsNumbers) {
    poke_bytes(0x2000, 0x0010, "\x12\x34\x56");
    snapshot.ss = 0x2000;
    snapshot.si = 0x0010;
    EXPECT_EQ(evaluate_operand("b_sssi"), 0x12);
    EXPECT_EQ(evaluate_operand("b_sssi+2"), 0x56);
    EXPECT_EQ(evaluate_operand("w_sssi"), 0x3412);
    EXPECT_EQ(evaluate_operand("w_SSSI+1"), 0x5634);
    EXPECT_EQ(slot_index, 0);
}

// A doubleword, low word first in memory, as eight digits (an XMS move's offsets);
// across offset FFFFh it goes on in the next 64 KB, as the other forms do.
TEST_F(OperandForms, DoublewordsOfMemoryAsHexadecimalText) {
    poke_bytes(0x2000, 0x0010, "\x78\x56\x34\x12\xCD\xAB");
    snapshot.ds = 0x2000;
    snapshot.si = 0x0010;
    EXPECT_EQ(text_of("x_dssi"), "12345678");
    EXPECT_EQ(text_of("x_DSSI+2"), "ABCD1234");
    poke_bytes(0x2000, 0xFFFE, "\x01\x02");
    poke_bytes(0x3000, 0x0000, "\x03\x04");
    // 0010h + FFEEh is FFFEh, so two bytes come from 2000h and two from 3000:0000.
    EXPECT_EQ(text_of("x_dssi+ffee"), "04030201");
}

TEST_F(OperandForms, DatesFromRegistersAndFromMemory) {
    snapshot.dx = 0x5C23;
    snapshot.cx = 0x72C3;
    EXPECT_EQ(text_of("t_dxcx"), "2026-01-03 14:22:06");
    EXPECT_EQ(text_of("t_dx"), "2026-01-03");
    // The first register is the date and the second the time, so swapping them reads 72C3h as
    // 2037-06-03 and 5C23h as 11:33:06.
    EXPECT_EQ(text_of("t_cxdx"), "2037-06-03 11:33:06");
    poke_word(0x2000, 0x0116, 0x72C3);  // a directory entry's time, then its date
    poke_word(0x2000, 0x0118, 0x5C23);
    snapshot.es = 0x2000;
    snapshot.bx = 0x0100;
    // A segment register in front makes the pair an address. In memory the time word comes first,
    // the reverse of the register form.
    EXPECT_EQ(text_of("t_esbx+16"), "2026-01-03 14:22:06");
}

TEST_F(OperandForms, TheCurrentDtaIsReadWhereDosKeepsIt) {
    set_dta(0x2345, 0x0080);
    // A find-first entry: attribute at 15h, time and date at 16h, size at 1Ah, name at 1Eh.
    host_poke(0x2345, 0x0080 + 0x15, 0x20);
    poke_word(0x2345, 0x0080 + 0x16, 0x72C3);
    poke_word(0x2345, 0x0080 + 0x18, 0x5C23);
    poke_word(0x2345, 0x0080 + 0x1A, 0x5678);
    poke_word(0x2345, 0x0080 + 0x1C, 0x0001);
    poke_bytes(0x2345, 0x0080 + 0x1E, std::string("GAME.EXE\0", 9));
    EXPECT_EQ(text_of("dta+1e"), "GAME.EXE");
    EXPECT_EQ(text_of("DTA+1E"), "GAME.EXE");
    EXPECT_EQ(evaluate_operand("b_dta+15"), 0x20);
    EXPECT_EQ(evaluate_operand("w_dta+1a"), 0x5678);
    EXPECT_EQ(evaluate_operand("w_dta+1c"), 0x0001);
    EXPECT_EQ(text_of("t_dta+16"), "2026-01-03 14:22:06");
    EXPECT_EQ(text_of("e_dta+1e_4"), "\"GAME\"");
    // Before the data area is found (0:0), the DTA is not known: nothing is read.
    critical_error_flag = far_address{0, 0};
    EXPECT_EQ(text_of("dta+1e"), "");
    EXPECT_EQ(text_of("t_dta+16"), "");
    // No quotes here, unlike a count of 0, which gives a quoted empty text.
    EXPECT_EQ(text_of("e_dta+1e_4"), "");
    EXPECT_EQ(evaluate_operand("w_dta+1a"), 0);
}

TEST_F(OperandForms, ByteRegistersAsACharacterADriveLetterOrReadiness) {
    struct byte_case {
        uint16_t ax;
        const char* operand;
        const char* text;
    };
    // l_ counts drives from 0 = A, so 19h is Z and 1Ah, past the last letter, a question mark. y_
    // takes both FFh and 01h as ready.
    const byte_case cases[] = {
        {0x0041, "e_al", "\"A\""},     {0x0D00, "e_ah", "\"\\r\""},    {0x0000, "e_AL", "\"\\0\""},
        {0x00E1, "e_al", "\"\\xe1\""}, {0x0002, "l_al", "C"},           {0x1900, "l_ah", "Z"},
        {0x001A, "l_al", "?"},         {0x00FF, "y_al", "ready"},       {0x0001, "y_al", "ready"},
        {0x0000, "y_al", "not-ready"},
    };
    for (const byte_case& c : cases) {
        snapshot.ax = c.ax;
        EXPECT_EQ(text_of(c.operand), c.text) << c.operand << " " << c.ax;
    }
}

TEST_F(OperandForms, APairWithADisplacementIsTheStringThere) {
    poke_bytes(0x2000, 0x012C, std::string("LONG NAME.TXT\0", 14));
    snapshot.es = 0x2000;
    snapshot.di = 0x0100;
    EXPECT_EQ(text_of("esdi+2c"), "LONG NAME.TXT");
    EXPECT_FALSE(names_result_operand("esdi")) << "the matcher's own string form";
}

TEST_F(OperandForms, FailureIsUnsupportedForTheAnswersOfAMissingFunction) {
    struct failure_case {
        uint16_t ax;
        const char* text;
    };
    // 7101h differs from 7100h in AL alone and is already an ordinary code, 28929. A code without
    // a name repeats its number in the name's place.
    const failure_case cases[] = {
        {0x7100, "unsupported"},          {0x7000, "unsupported"},
        {2, "error 2 file-not-found"},    {18, "error 18 no-more-files"},
        {0x7101, "error 28929 error-28929"}, {0, "error 0 error-0"},
    };
    for (const failure_case& c : cases) {
        snapshot.ax = c.ax;
        EXPECT_EQ(text_of("failure"), c.text) << c.ax;
        EXPECT_EQ(text_of("FAILURE"), c.text) << c.ax;
    }
}

// Their code stays resident only with the loader's note that a rule names one:
// without it (cf and the like named, or nothing) they are unknown names.
TEST_F(OperandForms, WithoutTheLoadersNoteTheFormsAreUnknownNames) {
    // A valid date, so t_dx would give a text if the form were still evaluated.
    snapshot.dx = 0x5C23;
    for (bool result_operands : {false, true}) {
        rules_name_result_operands = result_operands;
        rules_name_data_forms = false;
        for (const char* operand : {"t_dx", "failure", "e_dsdx_cx", "dta+1e", "w_dsdx"}) {
            slot_index = 0;
            EXPECT_EQ(evaluate_operand(operand), 0) << operand;
            EXPECT_EQ(slot_index, 0) << operand;
        }
    }
}

}  // namespace
