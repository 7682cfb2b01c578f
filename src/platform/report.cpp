/*
 * Sends texts to a stream byte by byte through stream_put, which makes each LF a CR LF; fail uses
 * this for its message and then ends the program.
 */
#include "platform/report.h"

const char program_name[] = "mirvex";
extern "C" const char old_processor_message[] = "mirvex: This program needs an 80386 or later processor";

void write_text(text_stream* stream, const char* text) {
    while (*text != '\0') stream_put(stream, *text++);
}

void write_message(text_stream* stream, const char* format, const char* a1, const char* a2,
                   const char* a3, const char* a4) {
    const char* args[] = {a1, a2, a3, a4};
    int next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // A fifth "%s" finds no argument left and prints nothing.
            const char* arg = next < 4 ? args[next++] : nullptr;
            if (arg != nullptr) write_text(stream, arg);
            ++p;
        } else {
            stream_put(stream, *p);
        }
    }
}

void fail(const char* format, const char* a1, const char* a2, const char* a3) {
    write_message(standard_error(), format, program_name, a1, a2, a3);
    program_exit(1);
}
