// A test program: FMTAGREE rounds  formats `rounds` formats made of random pieces
// twice into a text area: once as they stand, where the commonest conversions take
// the formatter's fast path, and once with a size letter that changes nothing ("h"
// on an integer, "l" on a text), which sends each conversion through the general
// scan. Rooms, the count reached before the pieces, the words and which of them
// come from text operands vary. It prints "rounds R, differ D" and, for the first
// few that differ, the format, the room and both results; it exits with 1 when any
// differ, and with 2 when the area was written past its room.
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/text_slots.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

struct piece {
    const char* fast;
    const char* general;
};

const piece pieces[] = {
    {"", ""},          {"a", "a"},         {"call ", "call "}, {"\n", "\n"},       {"%X", "%hX"},
    {"%x", "%hx"},     {"%u", "%hu"},      {"%s", "%ls"},      {"%04X", "%04hX"},  {"%02x", "%02hx"},
    {"%9u", "%9hu"},   {"%05u", "%05hu"},  {"%1X", "%1hX"},    {"%7s", "%7ls"},    {"%0s", "%0ls"},
    {"%3x", "%3hx"},   {"%%", "%%"},       {"%c", "%hc"},      {"%12X", "%12hX"},  {"%-4X", "%-4hX"},
    {"%d", "%hd"},     {"%9s", "%9ls"},    {"%08x", "%08hx"},  {"%06X", "%06hX"},  {"%4X", "%4hX"},
    {"%.3s", "%.3ls"}, {"%.*s", "%.*ls"},  {"%5.2s", "%5.2ls"}, {"%.s", "%.ls"},   {"%.12s", "%.12ls"},
    {"%.999s", "%.999ls"}, {"%.1000s", "%.1000ls"}, {"%.0012s", "%.0012ls"}, {"%0.3s", "%0.3ls"}, {"%.3X", "%.3hX"}, {"%9.*s", "%9.*ls"},
};
// What may end a format: a conversion that the end cuts off.
const char* const endings[] = {"", "", "", "%", "%0", "%5", "%05", "%.", "%.*", "%5.1"};
// The count that a first conversion reaches before the pieces: 0, 32760 or 32763.
const char* const starts[] = {"", "%32760hu", "%32763hu"};
const uint16_t values[] = {0,      1,      0xF,    0x10,   0x1FF,  0xFFFF, 9,     10,     99,
                           100,    9999,   10000,  0xFFE0, 0xFFE1, 0xFFEF, 0xFFF0, 0xFFF1, 0xFFDF};
const uint16_t rooms[] = {0, 1, 3, 6, 10, 40, 256, 33000};
constexpr uint16_t area_size = 33001;

char area[area_size + 1];
char format_fast[200];
char format_general[300];

random_numbers random{12345};

struct result {
    int16_t count;
    uint16_t length;
    uint32_t hash;
    bool overrun;
};

result format_once(const char* format, uint16_t room, const uint16_t* words, text_word_set text_words) {
    __builtin_memset(area, 0x7f, sizeof area);
    result r;
    r.count = format_to_buffer(area, room, format, words, text_words);
    // Nothing at or after the room: the bytes just after it, and the area's last.
    r.overrun = area[area_size] != '\x7f';
    for (uint16_t i = room; i < room + 64 && i <= area_size; ++i) {
        if (area[i] != '\x7f') r.overrun = true;
    }
    r.length = room == 0 ? 0 : text_length(area);
    r.hash = 2166136261u;
    for (uint16_t i = 0; i < r.length; ++i) r.hash = (r.hash ^ static_cast<uint8_t>(area[i])) * 16777619u;
    return r;
}

void append(char* to, const char* text) {
    char* end = to + text_length(to);
    while ((*end++ = *text++) != '\0') {
    }
}

void write_result(text_stream* out, const result& r) {
    write_figure(out, "", static_cast<uint16_t>(r.count));
    write_figure(out, "/", r.length);
    write_figure(out, "/", r.hash);
}

void report(const char* format, uint16_t room, const result& a, const result& b) {
    text_stream* out = standard_output();
    write_text(out, format);
    write_figure(out, " room ", room);
    write_text(out, ": ");
    write_result(out, a);
    write_text(out, " against ");
    write_result(out, b);
    write_text(out, "\n");
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint32_t rounds = read_decimal(argv[1]);
    text_copy_cut(text_slot_ring[0], "ab", text_slot_size - 1);
    text_copy_cut(text_slot_ring[1], "hello", text_slot_size - 1);
    text_copy_cut(text_slot_ring[15], "%d 100%", text_slot_size - 1);
    text_copy_cut(pending_buffer, "held text", 100);
    uint32_t differ = 0;
    bool overrun = false;
    for (uint32_t round = 0; round < rounds; ++round) {
        const char* start = starts[random.below(3)];
        format_fast[0] = '\0';
        format_general[0] = '\0';
        append(format_fast, start);
        append(format_general, start);
        for (int k = random.below(6) + 1; k > 0; --k) {
            const piece& p = pieces[random.below(sizeof pieces / sizeof pieces[0])];
            append(format_fast, p.fast);
            append(format_general, p.general);
        }
        const char* ending = endings[random.below(sizeof endings / sizeof endings[0])];
        append(format_fast, ending);
        append(format_general, ending);
        uint16_t words[operand_words];
        for (int k = 0; k < operand_words; ++k) words[k] = values[random.below(sizeof values / sizeof values[0])];
        text_word_set text_words = static_cast<text_word_set>(random.below(4) == 0 ? random.below(128) : any_word_text);
        uint16_t room = rooms[random.below(sizeof rooms / sizeof rooms[0])];
        const uint16_t* list = random.below(8) == 0 ? nullptr : words;
        result a = format_once(format_fast, room, list, text_words);
        result b = format_once(format_general, room, list, text_words);
        if (a.overrun || b.overrun) overrun = true;
        if (a.count != b.count || a.length != b.length || a.hash != b.hash) {
            if (++differ <= 5) report(format_fast, room, a, b);
        }
    }
    write_figure(standard_output(), "rounds ", rounds);
    write_figure(standard_output(), ", differ ", differ);
    write_text(standard_output(), "\n");
    if (overrun) return 2;
    return differ == 0 ? 0 : 1;
}
