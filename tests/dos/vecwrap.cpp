// Runs a program and tells whether it left an interrupt vector as it found it:
//   VECWRAP NN PROGRAM [WORDS...]
// reads vector NN (hex), runs PROGRAM with the words as its tail, reads the vector
// again and prints the outcome; ends with the program's exit code (99 when it
// could not be started).
#include "platform/hex_reading.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

char tail[128];

const char* hex4(char* buffer, uint16_t value) {
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) buffer[i] = digits[(value >> (12 - 4 * i)) & 15];
    buffer[4] = '\0';
    return buffer;
}

}  // namespace

int program_main(int argc, char** argv) {
    text_stream* out = standard_output();
    int16_t number = 0;
    if (argc < 3 || !read_hex(argv[1], &number)) {
        write_text(out, "usage: VECWRAP NN PROGRAM [WORDS...]\n");
        return 98;
    }
    uint8_t vector = static_cast<uint8_t>(number);
    far_address before = get_vector(vector);
    join_tail(tail, argc, argv, 3);
    bool missing = false;
    int32_t result = execute_program(argv[2], tail, &missing);
    far_address after = get_vector(vector);
    char a[5], b[5], c[5], d[5];
    if (before.segment == after.segment && before.offset == after.offset) {
        write_message(out, "vector %s restored\n", argv[1]);
    } else {
        write_message(out, "vector changed from %s:%s", hex4(a, before.segment), hex4(b, before.offset));
        write_message(out, " to %s:%s\n", hex4(c, after.segment), hex4(d, after.offset));
    }
    if (result < 0) {
        write_message(out, "cannot run %s\n", argv[2]);
        return 99;
    }
    return result & 0xFF;
}
