// The formatter against the host's snprintf, wherever the two must agree: integer
// conversions of 16-bit and 32-bit values with every flag, width and precision
// that C defines for them, characters, and texts of the slot ring. Each
// directive runs alone, inside a message, and through both outputs.
#include "intercept/formatter.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The string is rebuilt from the returned count, not from the terminating NUL, so a count that is
// too small or too large shows up as wrong text. A negative count fails the expectation and gives
// an empty string.
std::string through_buffer(const std::string& format, const uint16_t* words) {
    std::vector<char> area(4096);
    int16_t count = format_to_buffer(area.data(), static_cast<uint16_t>(area.size()), format.c_str(), words);
    EXPECT_GE(count, 0) << format;
    return std::string(area.data(), count < 0 ? 0 : count);
}

// The count is ignored here, since only the characters are compared. The stream holds each line
// feed as CR LF, so callers pass their expected text through crlf() first.
std::string through_stream(const std::string& format, const uint16_t* words) {
    text_stream* stream = host_memory_stream(1 << 16);
    format_to_file(stream, format.c_str(), words);
    return host_memory_stream_text(stream);
}

// The host's expansion of `format` with one argument; the caller passes it already
// converted to the C type that the conversion takes.
template <class T> std::string host_printf(const std::string& format, T value) {
    char text[1024];
    // snprintf returns the length of the whole expansion even when it had to cut it, so each
    // expansion must stay below 1024 characters for the string to be built from bytes that were
    // written. Widths up to 12 and short texts keep it there.
    int n = std::snprintf(text, sizeof text, format.c_str(), value);
    return std::string(text, n < 0 ? 0 : static_cast<size_t>(n));
}

// "%" + flags + width + precision, the flags that C allows for `conversion` only.
std::vector<std::string> directives(const char* conversion, bool alternate_allowed, bool zero_allowed,
                                        bool precision_allowed) {
    // These go to each conversion, with the pairs in which one flag overrides another: "+ " prints
    // as "+", and further down "-0" prints as "-". For "x" the lists give 13 flag sets, 5 widths
    // and 7 precisions, which is 455 directives.
    std::vector<std::string> flags = {"", "-", "+", " ", "+ ", "-+"};
    if (alternate_allowed) flags.insert(flags.end(), {"#", "#-"});
    if (zero_allowed) flags.insert(flags.end(), {"0", "-0", "+0", " 0"});
    if (zero_allowed && alternate_allowed) flags.push_back("#0");
    std::vector<std::string> widths = {"", "1", "4", "7", "12"};
    std::vector<std::string> precisions = {""};
    // A lone "." means precision 0, with which an integer 0 has no digits at all. Eleven digits
    // are what the largest 32-bit value takes in octal.
    if (precision_allowed) precisions.insert(precisions.end(), {".", ".0", ".1", ".3", ".6", ".11"});
    std::vector<std::string> out;
    for (const auto& f : flags) {
        for (const auto& w : widths) {
            for (const auto& p : precisions) out.push_back("%" + f + w + p + conversion);
        }
    }
    return out;
}

// The values sit at the edges: 9 and 10, where hexadecimal turns to letters, 0x7FFF and 0x8000,
// where the sign changes, and 0xFFFF, which is -1 or 65535.
const uint16_t sample_words[] = {0x0000, 0x0001, 0x0007, 0x0009, 0x000A, 0x007F, 0x00FF, 0x0100, 0x1234,
                                 0x7FFF, 0x8000, 0x8001, 0xABCD, 0xFFEF, 0xFFF0, 0xFFFE, 0xFFFF};

// The fixture only resets the host. A test that prints slot texts fills text_slot_ring itself
// before it calls expect_same.
class FormatterAgreesWithPrintf : public ::testing::Test {
protected:
    void SetUp() override { host_reset(test_scratch_root()); }

    // The directive alone, then in a message with text around it.
    void expect_same(const std::string& directive, const uint16_t words[operand_words],
                     const std::string& expected) {
        EXPECT_EQ(through_buffer(directive, words), expected) << directive;
        // The brackets show a character lost or added at either end of the expansion, and the line
        // feed makes the two outputs differ by one CR.
        std::string message = "[" + directive + "]\n";
        std::string expected_message = "[" + expected + "]\n";
        EXPECT_EQ(through_buffer(message, words), expected_message) << message;
        EXPECT_EQ(through_stream(message, words), crlf(expected_message)) << message;
    }
};

TEST_F(FormatterAgreesWithPrintf, IntegerConversionsOfOneWord) {
    for (const char* conversion : {"d", "i", "u", "o", "x", "X"}) {
        bool is_signed = conversion[0] == 'd' || conversion[0] == 'i';
        // C leaves "#" undefined for d, i and u, so only o, x and X get it.
        for (const std::string& directive : directives(conversion, !is_signed && conversion[0] != 'u', true, true)) {
            for (uint16_t value : sample_words) {
                const uint16_t words[operand_words] = {value};
                // The cast to int16_t comes first so that the sign is extended: 0xFFFF must reach
                // the host as -1, where a plain int would be 65535.
                std::string expected = is_signed ? host_printf(directive, static_cast<int>(static_cast<int16_t>(value)))
                                                 : host_printf(directive, static_cast<unsigned>(value));
                expect_same(directive, words, expected);
            }
        }
    }
}

TEST_F(FormatterAgreesWithPrintf, IntegerConversionsOfTwoWords) {
    // 0xFFFF and 0x10000 lie on either side of the word boundary; the second has a low word of 0,
    // so it prints properly only if the high word is read too.
    const uint32_t values[] = {0, 1, 0xFFFF, 0x10000, 0x12345678, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1000000000};
    for (const char* conversion : {"ld", "li", "lu", "lo", "lx", "lX"}) {
        bool is_signed = conversion[1] == 'd' || conversion[1] == 'i';
        bool alternate = conversion[1] == 'o' || conversion[1] == 'x' || conversion[1] == 'X';
        for (const std::string& directive : directives(conversion, alternate, true, true)) {
            for (uint32_t value : values) {
                // The low word comes first: 0x12345678 is passed as 0x5678, 0x1234.
                const uint16_t words[operand_words] = {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)};
                // The host's long may have 64 bits, so the value passes through int32_t to keep
                // its sign: 0x80000000 becomes -2147483648.
                std::string expected = is_signed ? host_printf(directive, static_cast<long>(static_cast<int32_t>(value)))
                                                 : host_printf(directive, static_cast<unsigned long>(value));
                expect_same(directive, words, expected);
            }
        }
    }
}

TEST_F(FormatterAgreesWithPrintf, StarsTakeWidthAndPrecisionFromTheWords) {
    const struct {
        const char* directive;
        bool width, precision, is_signed;
    } cases[] = {
        {"%*d", true, false, true},       {"%-*x", true, false, false},   {"%0*X", true, false, false},
        {"%*.*u", true, true, false},     {"%.*d", false, true, true},    {"%+*.*i", true, true, true},
        {"%#*.*o", true, true, false},    {"%0*.*d", true, true, true},
    };
    // A negative width means the "-" flag and its absolute value: -4 with 42 gives "42  ".
    const int16_t widths[] = {0, 3, 9, -4, -9};
    // A precision of -1 counts as none given, so the "0" flag still fills with zeros; from 0
    // upwards the precision switches that fill off.
    const int16_t precisions[] = {-1, 0, 2, 6};
    for (const auto& c : cases) {
        for (int16_t width : widths) {
            for (int16_t precision : precisions) {
                for (uint16_t value : {0x0000, 0x002A, 0xFFD6}) {
                    uint16_t words[operand_words] = {};
                    int k = 0;
                    // The words follow the order of the directive: width, precision, value.
                    // "%*.*u" with 9, 2 and 42 takes the words 9, 2, 42; "%.*d" has no width word,
                    // and its value is the second word.
                    if (c.width) words[k++] = static_cast<uint16_t>(width);
                    if (c.precision) words[k++] = static_cast<uint16_t>(precision);
                    words[k] = value;
                    // 0xFFD6 is -42 for the signed conversions and 65494 for the others. Both fit
                    // an int, so one argument type serves every directive.
                    int argument = c.is_signed ? static_cast<int16_t>(value) : static_cast<int>(value);
                    char text[256];
                    // The host must get exactly one int for each star before the value, or it
                    // would take the value for a width. Each case has at least one star, so the
                    // last branch is precision alone.
                    int n = c.width && c.precision ? std::snprintf(text, sizeof text, c.directive, width, precision, argument)
                            : c.width             ? std::snprintf(text, sizeof text, c.directive, width, argument)
                                                  : std::snprintf(text, sizeof text, c.directive, precision, argument);
                    expect_same(c.directive, words, std::string(text, n));
                }
            }
        }
    }
}

TEST_F(FormatterAgreesWithPrintf, CharactersAndSlotTexts) {
    std::memset(text_slot_ring, 0, sizeof text_slot_ring);
    // The last text has 11 characters, so ".11" prints it whole and ".6" cuts it right after its
    // percent sign, which must come out as plain text.
    const char* texts[] = {"", "a", "hello", "C:\\GAMES\\SAVE.DAT", "with % sign"};
    for (int k = 0; k < 5; ++k) std::strcpy(text_slot_ring[k], texts[k]);
    for (const std::string& directive : directives("s", false, false, true)) {
        for (int k = 0; k < 5; ++k) {
            const uint16_t words[operand_words] = {static_cast<uint16_t>(first_slot_word + k)};
            expect_same(directive, words, host_printf(directive, texts[k]));
        }
    }
    for (const std::string& directive : directives("c", false, false, false)) {
        // Only the low byte is printed: 0x4142 gives "B" and 0x7E20 a space. 0x0025 is a percent
        // sign that arrives as an argument and must not start a directive.
        for (uint16_t value : {0x0041, 0x4142, 0x7E20, 0x00FF, 0x0025}) {
            const uint16_t words[operand_words] = {value};
            expect_same(directive, words, host_printf(directive, static_cast<int>(value & 0xFF)));
        }
    }
}

TEST_F(FormatterAgreesWithPrintf, FileCallMessageOfTheBenchmark) {
    std::strcpy(text_slot_ring[7], "C:\\GAMES\\SAVE.DAT");
    // The format takes six of the seven words, five numbers and then the word for slot 7; the last
    // is spare. 0x0304 must keep its leading zero.
    const uint16_t words[operand_words] = {0x3D00, 0x0304, 0x0506, 0x134F, 0x01B4, first_slot_word + 7, 0};
    const char format[] = "call %04X %04X %04X from %04X:%04X %s\n";
    char expected[128];
    std::snprintf(expected, sizeof expected, format, 0x3D00, 0x0304, 0x0506, 0x134F, 0x01B4, "C:\\GAMES\\SAVE.DAT");
    EXPECT_EQ(through_buffer(format, words), expected);
    EXPECT_EQ(through_stream(format, words), crlf(expected));
}

}  // namespace
