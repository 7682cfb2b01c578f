// A test program: ESCCHK rounds  escapes `rounds` runs of random bytes twice: by
// the DOS build's escape_bytes (assembly) and by the portable one, compiled here
// under another name. Counts of 0 to 40 and 65535 cross the 32 bytes shown; the
// bytes come mostly from a palette of the ones that change the output (NUL before
// an octal digit or an 8, the named escapes, the edges of the printable range). It
// prints "rounds R, differ D" and the first few runs that differ; it exits with 1
// when any differ, and with 2 when either wrote past the text's room.
#include "intercept/operand_forms.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

uint16_t compiled_escape_bytes(char* text, const uint8_t* bytes, uint16_t count);
#define escape_bytes compiled_escape_bytes
#include "intercept/escape_bytes.cpp"
#undef escape_bytes

namespace {

constexpr uint16_t room = 4 * escaped_bytes_shown + 6;
const uint8_t palette[] = {0, '0', '7', '8', '9', '/', '\r', '\n', '\t', '"', '\\', 1, 0x1F, ' ', '~', 0x7F, 0x80, 0xFF, 'a'};
const uint16_t counts[] = {0, 1, 2, 31, 32, 33, 40, 65535};

random_numbers random{2602};
uint8_t bytes[escaped_bytes_shown + 8];
char by_assembly[room + 16];
char by_compiler[room + 16];

bool written_past_room(const char* text) {
    for (uint16_t k = room; k < sizeof by_assembly; ++k) {
        if (text[k] != '\x7f') return true;
    }
    return false;
}

void report(uint16_t count, const char* a, const char* b) {
    text_stream* out = standard_output();
    write_figure(out, "count ", count);
    write_text(out, ": ");
    write_text(out, a);
    write_text(out, " against ");
    write_text(out, b);
    write_text(out, "\n");
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint32_t rounds = read_decimal(argv[1]);
    uint32_t differ = 0;
    bool overrun = false;
    for (uint32_t round = 0; round < rounds; ++round) {
        uint16_t count = random.below(4) == 0 ? counts[random.below(sizeof counts / sizeof counts[0])]
                                              : random.below(41);
        for (uint8_t& b : bytes) {
            b = random.below(3) == 0 ? static_cast<uint8_t>(random.below(256))
                                     : palette[random.below(sizeof palette)];
        }
        __builtin_memset(by_assembly, 0x7f, sizeof by_assembly);
        __builtin_memset(by_compiler, 0x7f, sizeof by_compiler);
        uint16_t a = escape_bytes(by_assembly, bytes, count);
        uint16_t b = compiled_escape_bytes(by_compiler, bytes, count);
        if (written_past_room(by_assembly) || written_past_room(by_compiler)) overrun = true;
        if (a != b || !texts_equal(by_assembly, by_compiler) || text_length(by_assembly) != a) {
            if (++differ <= 5) report(count, by_assembly, by_compiler);
        }
    }
    write_figure(standard_output(), "rounds ", rounds);
    write_figure(standard_output(), ", differ ", differ);
    write_text(standard_output(), "\n");
    if (overrun) return 2;
    return differ == 0 ? 0 : 1;
}
