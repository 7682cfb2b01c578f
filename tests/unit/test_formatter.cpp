// The message formatter: every case runs through both the stream and the text area,
// which must produce the same characters and the same count.
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exactly seven words on the heap, so that ASan sees any read past the seventh.
std::vector<uint16_t> seven(std::vector<uint16_t> words) {
    words.resize(operand_words, 0);
    return words;
}

struct expansion {
    std::string text;
    int16_t count;
};

expansion to_buffer(const char* format, const std::vector<uint16_t>& words, uint16_t room = 40000) {
    std::vector<char> area(room + 1, '\x7f');
    int16_t count = format_to_buffer(area.data(), room, format, words.data());
    EXPECT_EQ(area[room], '\x7f') << "wrote past the room: " << format;
    size_t length = std::min<size_t>(count < 0 ? std::strlen(area.data()) : count, room);
    EXPECT_EQ(area[length], '\0') << format;
    return {std::string(area.data(), length), count};
}

expansion to_file(const char* format, const std::vector<uint16_t>& words, size_t limit = 1000000) {
    text_stream* stream = host_memory_stream(limit);
    int16_t count = format_to_file(stream, format, words.data());
    return {host_memory_stream_text(stream), count};
}

class Format : public ::testing::Test {
protected:
    void SetUp() override {
        host_reset(test_scratch_root());
        std::memset(text_slot_ring, 0, sizeof text_slot_ring);
        std::strcpy(text_slot_ring[0], "ab");
        std::strcpy(text_slot_ring[1], "hello");
        std::strcpy(text_slot_ring[15], "%d 100%");
    }
};

constexpr uint16_t slot0 = first_slot_word;
constexpr uint16_t slot1 = first_slot_word + 1;
constexpr uint16_t slot15 = first_slot_word + 15;

struct format_case {
    const char* format;
    std::vector<uint16_t> words;
    std::string output;
};

const std::string nul(1, '\0');

TEST_F(Format, ExpandsLikeTheTableOnBothOutputs) {
    const format_case cases[] = {
        // Single conversions.
        {"%d", {0xFFFF}, "-1"},
        {"%i", {0x8000}, "-32768"},
        {"%u", {0xFFFF}, "65535"},
        {"%o", {0xFFFF}, "177777"},
        {"%x %X", {0xFFFF, 0xABCD}, "ffff ABCD"},
        {"%ld", {0x0000, 0x8000}, "-2147483648"},
        {"%lu", {0xFFFF, 0xFFFF}, "4294967295"},
        {"%lx", {0x5678, 0x1234}, "12345678"},
        {"%lo", {0xFFFF, 0xFFFF}, "37777777777"},
        {"%c", {0x4142}, "B"},
        {"%#06x", {0x001F}, "0x001f"},
        {"%#X", {0xBEEF}, "0XBEEF"},
        {"%#x", {0x0000}, "0"},
        {"%#o", {0x0008}, "010"},
        {"%#o", {0x0000}, "0"},
        {"%#.4o", {0x0008}, "0010"},
        {"%.0d", {0x0000}, ""},
        {"%5.0d|", {0x0000}, "     |"},
        {"%+.0d", {0x0000}, "+"},
        {"%#.0o", {0x0000}, "0"},
        {"%#.0x", {0x0000}, ""},
        {"%p", {0x1234}, "1234"},
        {"%p", {0x00ab}, "00AB"},
        {"%Fp", {0x0010, 0x1234}, "1234:0010"},
        {"%lp", {0x0010, 0x1234}, "1234:0010"},
        {"%Fhp|%d", {0x0010, 0x1234, 9}, "0010|9"},
        {"%lNp", {0x0010, 0x1234}, "0010"},
        {"%s", {0x0000}, "(null)"},
        {"%Fs", {0x0000, 0x0000}, "(null)"},
        // Flags, in any order and repeated.
        {"%+d", {5}, "+5"},
        {"% d", {5}, " 5"},
        {"%+ d|% +d", {5, 5}, "+5|+5"},
        {"%+d|% d|%+ d", {0xFFFB, 0xFFFB, 0xFFFB}, "-5|-5|-5"},
        {"%+u|% x", {5, 5}, "5|5"},
        {"%--+-5d|", {7}, "+7   |"},
        {"%0-5d|", {7}, "7    |"},
        {"%#-8x|", {0x1F}, "0x1f    |"},
        {"%+05d", {7}, "+0007"},
        {"%05d", {0xFFF9}, "-0007"},
        // Width and precision.
        {"%5.3d", {7}, "  007"},
        {"%05.3d", {7}, "  007"},
        {"%-05d|", {7}, "7    |"},
        {"%08.3x", {0x1F}, "     01f"},
        {"%*d", {0x0005, 0x002A}, "   42"},
        {"%*d|", {0xFFFB, 0x002A}, "42   |"},
        {"%.*d", {0xFFFF, 0x0007}, "7"},
        {"%.*d", {0x0003, 0x0007}, "007"},
        {"%*.*d", {0x0004, 0x0002, 0x0007}, "  07"},
        {"%*5d", {0x0003, 0x0001}, std::string(34, ' ') + "1"},
        {"%40000d", {7}, "7"},  // the fill is negative as a signed 16-bit value
        {"%70000d", {7}, std::string(4463, ' ') + "7"},  // the width wraps in 16 bits
        {"%.600d", {7}, std::string(511, '0') + "7"},   // the digit area holds 512
        {"%#.512o", {8}, std::string(510, '0') + "10"},
        // Characters and texts.
        {"%5c|%-3c|%03c", {'B', 'B', 'B'}, "    B|B  |00B"},
        {"%s", {slot1}, "hello"},
        {"%5s", {slot0}, "   ab"},
        {"%-5s|", {slot0}, "ab   |"},
        {"%05s", {slot0}, "000ab"},
        {"%.1s", {slot1}, "h"},
        {"%.0s|", {slot1}, "|"},
        {"%.*s", {2, slot1}, "he"},
        {"%.2s", {0x0000}, "(null)"},
        {"%8s", {0x0000}, "  (null)"},
        {"% s", {slot0}, "ab"},
        {"%s", {slot15}, "%d 100%"},
        {"%ls", {slot1, slot0}, "hello"},
        {"%s|%s", {0x1234, first_slot_word - 1}, "(null)|(null)"},  // designate no text
        {"%s", {held_text_word + 1}, "(null)"},
        // Size letters that change nothing.
        {"%hd %Nd %Fd %Ld", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "-1 -1 -1 -1"},
        {"%lc%hc", {'A', 'B'}, "AB"},
        {"%lld", {0x0001, 0x0000}, "1"},
        // Conversions that print nothing or stand for themselves.
        {"%n%d", {5, 6}, "6"},
        {"%Fn%d", {5, 6, 7}, "7"},
        {"%5n|", {5}, "|"},
        {"%e%f%g%E%G|%d", {9}, "efgEG|9"},
        {"%5.2f", {9}, "f"},
        // Malformed specifications.
        {"%%", {}, "%"},
        {"%5%", {}, "%"},
        {"%y", {}, "y"},
        {"%5y%d", {3}, "y3"},
        {"abc%", {}, "abc"},
        {"abc%-5.", {}, "abc"},
        {"%l5d", {}, "5d"},
        {"%5-d", {}, "-d"},
        {"%5*d", {}, "*d"},
        {"%.5.d", {}, ".d"},
        {"%.*.d%d", {4, 9}, ".d9"},  // the star keeps its word
        {"%-%d", {3}, "%d"},   // a percent that gives up starts nothing
        {"%\x80%\x01", {}, "\x80\x01"},
        // Words past the seventh read as 0.
        {"%d%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7}, "123456700"},
        {"%d%d%d%d%d%d%ld", {1, 2, 3, 4, 5, 6, 0xFFFF}, "12345665535"},
        // Plain text and line feeds.
        {"", {}, ""},
        {"line\none\n", {}, "line\none\n"},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> words = seven(c.words);
        expansion buffered = to_buffer(c.format, words);
        EXPECT_EQ(buffered.text, c.output) << "format [" << c.format << "]";
        EXPECT_EQ(buffered.count, static_cast<int16_t>(c.output.size())) << c.format;
        expansion filed = to_file(c.format, words);
        EXPECT_EQ(filed.text, crlf(c.output)) << "format [" << c.format << "]";
        EXPECT_EQ(filed.count, static_cast<int16_t>(c.output.size())) << c.format;
    }
}

TEST_F(Format, NulCharacterIsWrittenAndCounted) {
    std::vector<uint16_t> words = seven({0x4100});
    expansion filed = to_file("a%cb", words);
    EXPECT_EQ(filed.text, "a" + nul + "b");
    EXPECT_EQ(filed.count, 3);

    char area[8];
    std::memset(area, 'z', sizeof area);
    EXPECT_EQ(format_to_buffer(area, sizeof area, "a%cb", words.data()), 3);
    EXPECT_EQ(std::string(area, 4), "a" + nul + "b" + nul);
    EXPECT_STREQ(area, "a");  // as held text, the message ends at the NUL
}

TEST_F(Format, HeldTextWordPrintsThePendingBuffer) {
    std::strcpy(pending_buffer, "held 50%\n");
    EXPECT_EQ(to_file("%s", seven({held_text_word})).text, "held 50%\r\n");
    pending_buffer[0] = '\0';
}

TEST_F(Format, FarTextReadsMemoryAndWrapsInItsSegment) {
    host_poke(0x2000, 0xFFFE, 'A');
    host_poke(0x2000, 0xFFFF, 'B');
    host_poke(0x2000, 0x0000, 'C');
    host_poke(0x3000, 0x0000, 'X');  // where a read that carried into the next 64 KB would go
    const format_case cases[] = {
        {"%Fs", {0xFFFE, 0x2000}, "ABC"},
        {"%.2Fs", {0xFFFE, 0x2000}, "AB"},
        {"%6Fs|", {0xFFFE, 0x2000}, "   ABC|"},
        {"%Fs|%d", {0x0001, 0x2000, 4}, "|4"},  // an empty text
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> words = seven(c.words);
        EXPECT_EQ(to_buffer(c.format, words).text, c.output) << c.format;
        EXPECT_EQ(to_file(c.format, words).text, c.output) << c.format;
    }
}

TEST_F(Format, FarTextStopsAt65535CharactersAndTheCountStopsTheScan) {
    std::memset(host_memory() + 0x40000, 'x', 0x10000);  // 4000h:0000h, no NUL in the segment
    expansion filed = to_file("%Fs%d", seven({0x0000, 0x4000, 5}));
    EXPECT_EQ(filed.text, std::string(65535, 'x'));
    EXPECT_LT(filed.count, 0);

    expansion buffered = to_buffer("%Fs", seven({0x0000, 0x4000}), 65535);
    EXPECT_EQ(buffered.text.size(), 65534u);
    EXPECT_LT(buffered.count, 0);
}

TEST_F(Format, CountPast32767TurnsNegativeAndStopsTheScan) {
    std::vector<uint16_t> words = seven({1, 0});
    expansion at_limit = to_file("%32767d", words);
    EXPECT_EQ(at_limit.count, 32767);

    // The second conversion carries the count past 32767; the X is never read.
    expansion past = to_file("%32767d%dX", words);
    EXPECT_EQ(past.text, std::string(32766, ' ') + "10");
    EXPECT_EQ(past.count, -32768);
    EXPECT_EQ(to_buffer("%32767d%dX", words).text, past.text);
}

TEST_F(Format, RefusedByteMakesTheCountMinusOneAfterItsPiece) {
    std::vector<uint16_t> words = seven({42});
    expansion copied = to_file("abcdef", words, 3);
    EXPECT_EQ(copied.text, "abc");
    EXPECT_EQ(copied.count, -1);

    // The fill is refused part-way; the conversion is still written out in full.
    expansion filled = to_file("%5d|x", words, 2);
    EXPECT_EQ(filled.text, "  ");
    EXPECT_EQ(filled.count, -1);

    // A line feed is one character of the format, two bytes of the stream.
    expansion line = to_file("a\nb", words, 2);
    EXPECT_EQ(line.text, "a\r");
    EXPECT_EQ(line.count, -1);
}

TEST_F(Format, BufferNeverWritesPastItsRoom) {
    std::vector<uint16_t> words = seven({slot1});
    char area[16];

    std::memset(area, 'z', sizeof area);
    format_to_buffer(area, 0, "abc", words.data());
    EXPECT_EQ(area[0], 'z');  // room 0: not even the NUL

    std::memset(area, 'z', sizeof area);
    EXPECT_EQ(format_to_buffer(area, 1, "abc", words.data()), -1);
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(area[1], 'z');

    // A message that does not fit is cut at the room's end and NUL-terminated.
    std::memset(area, 'z', sizeof area);
    EXPECT_LT(format_to_buffer(area, 5, "<%10s>", words.data()), 0);
    EXPECT_EQ(std::string(area, 6), std::string("<   ") + nul + "z");

    std::memset(area, 'z', sizeof area);
    EXPECT_EQ(format_to_buffer(area, 6, "<%s", words.data()), -1);
    EXPECT_EQ(std::string(area, 7), std::string("<hell") + nul + "z");

    std::memset(area, 'z', sizeof area);
    EXPECT_EQ(format_to_buffer(area, 7, "<%s", words.data()), 6);
    EXPECT_EQ(std::string(area, 8), std::string("<hello") + nul + "z");
}

// The commonest conversions take a shorter way than the general scan; a size letter
// that changes nothing ("h" on an integer, "l" on a text) sends the same conversion
// the general way. Both must give the same characters and count, whatever the room,
// the stream's limit and the count already reached.
TEST_F(Format, ShortWayAndGeneralScanAgree) {
    struct piece {
        const char* short_way;
        const char* general;
    };
    const piece pieces[] = {
        {"", ""},           {"a", "a"},           {"call ", "call "},     {"\n", "\n"},
        {"%X", "%hX"},      {"%x", "%hx"},        {"%u", "%hu"},          {"%s", "%ls"},
        {"%04X", "%04hX"},  {"%02x", "%02hx"},    {"%9u", "%9hu"},        {"%05u", "%05hu"},
        {"%1X", "%1hX"},    {"%7s", "%7ls"},      {"%0s", "%0ls"},        {"%3x", "%3hx"},
        {"%.3s", "%.3ls"},  {"%.*s", "%.*ls"},    {"%5.2s", "%5.2ls"},    {"%.s", "%.ls"},
        {"%.12s", "%.12ls"}, {"%.0012s", "%.0012ls"}, {"%0.3s", "%0.3ls"}, {"%9.*s", "%9.*ls"},
    };
    const char* const starts[] = {"", "%32760hu", "%32763hu"};  // the count 0, 32760 or 32763
    const uint16_t values[] = {0, 1, 0xF, 0x10, 0x1FF, 0xFFFF, 9, 10, 65535, slot1, slot0, slot15};
    const uint16_t rooms[] = {1, 3, 6, 10, 40, 40000};
    const size_t limits[] = {0, 2, 5, 11, 1000000};
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string short_way = starts[next(3)];
        std::string general = short_way;
        for (int k = next(5) + 1; k > 0; --k) {
            const piece& p = pieces[next(sizeof pieces / sizeof pieces[0])];
            short_way += p.short_way;
            general += p.general;
        }
        std::vector<uint16_t> words(operand_words);
        words[0] = 0;  // taken by the start's conversion, if any
        for (int k = 0; k < operand_words; ++k) words[k] = values[next(sizeof values / sizeof values[0])];
        uint16_t room = rooms[next(sizeof rooms / sizeof rooms[0])];
        size_t limit = limits[next(sizeof limits / sizeof limits[0])];
        SCOPED_TRACE(short_way + " room " + std::to_string(room) + " limit " + std::to_string(limit));
        expansion a = to_buffer(short_way.c_str(), words, room);
        expansion b = to_buffer(general.c_str(), words, room);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.count, b.count);
        expansion c = to_file(short_way.c_str(), words, limit);
        expansion d = to_file(general.c_str(), words, limit);
        EXPECT_EQ(c.text, d.text);
        EXPECT_EQ(c.count, d.count);
    }
}

TEST_F(Format, NoWordListReadsAsSevenWordsOfZero) {
    const std::vector<uint16_t> zeros = seven({});
    for (const char* format : {"%d|%u|%x|%04X|%s|%5s|%c|%p|%Fp|%Fs|%n%d|%*d|%.*d|%ld|%9lu", "plain\n", ""}) {
        char with_zeros[256], without[256];
        int16_t a = format_to_buffer(with_zeros, sizeof with_zeros, format, zeros.data());
        int16_t b = format_to_buffer(without, sizeof without, format, nullptr);
        EXPECT_EQ(a, b) << format;
        ASSERT_GE(a, 0) << format;
        EXPECT_EQ(std::string(with_zeros, a), std::string(without, b)) << format;
        text_stream* stream = host_memory_stream(1000);
        EXPECT_EQ(format_to_file(stream, format, nullptr), a) << format;
        EXPECT_EQ(host_memory_stream_text(stream), to_file(format, zeros).text) << format;
    }
}

}  // namespace
