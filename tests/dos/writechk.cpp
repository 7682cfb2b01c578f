// A test program: WRITECHK cases  writes `cases` texts of random length and line
// feeds to a file by stream_write, in pieces of random sizes, and the same text to a
// second file by stream_put, byte by byte, then compares the two files as DOS holds
// them. Line feeds fall at every place of the 256-byte buffer, its last two bytes
// included. It prints "cases C, differ D" and exits with 1 when any differ or the
// stream's buffer ever holds more than its capacity.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "test_support.h"

namespace {

constexpr uint16_t most = 1400;
char text[most];
char bytes_a[2 * most + 2];
char bytes_b[2 * most + 2];

random_numbers random{4321};

// The file as DOS holds it; its length, or -1.
int32_t file_bytes(const char* path, char* into, uint16_t room) {
    uint16_t handle;
    if (!handle_call(0x3D00, 0, 0, near_offset(path), &handle)) return -1;
    uint16_t got = 0;
    bool read = handle_call(0x3F00, handle, room, near_offset(into), &got);
    uint16_t ignored;
    handle_call(0x3E00, handle, 0, 0, &ignored);
    return read ? got : -1;
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint32_t cases = read_decimal(argv[1]);
    uint32_t differ = 0;
    bool overrun = false;  // the buffer took more than its capacity
    for (uint32_t round = 0; round < cases; ++round) {
        uint16_t length = static_cast<uint16_t>(random.below(most) + 1);
        uint16_t spacing = static_cast<uint16_t>(random.below(6) + 1);  // about one byte in `spacing` a line feed
        for (uint16_t i = 0; i < length; ++i) {
            text[i] = random.below(spacing) == 0 ? '\n' : static_cast<char>('a' + i % 26);
        }
        text_stream* a = stream_open("A.TXT", open_mode::write);  // one file stream at a time
        if (a == nullptr) return 3;
        for (uint16_t at = 0; at < length;) {
            uint16_t piece = static_cast<uint16_t>(random.below(300) + 1);
            if (piece > length - at) piece = static_cast<uint16_t>(length - at);
            if (!stream_write(a, text + at, piece)) return 3;
            if (a->length > a->capacity) overrun = true;
            at = static_cast<uint16_t>(at + piece);
        }
        stream_close(a);
        text_stream* b = stream_open("B.TXT", open_mode::write);
        if (b == nullptr) return 3;
        for (uint16_t i = 0; i < length; ++i) stream_put(b, text[i]);
        stream_close(b);
        int32_t got_a = file_bytes("A.TXT", bytes_a, sizeof bytes_a);
        int32_t got_b = file_bytes("B.TXT", bytes_b, sizeof bytes_b);
        bool same = got_a == got_b && got_a >= 0;
        for (int32_t i = 0; same && i < got_a; ++i) same = bytes_a[i] == bytes_b[i];
        if (!same) ++differ;
    }
    write_figure(standard_output(), "cases ", cases);
    write_figure(standard_output(), ", differ ", differ);
    write_text(standard_output(), "\n");
    if (overrun) write_text(standard_output(), "the buffer overran\n");
    return differ != 0 || overrun ? 1 : 0;
}
