// Small helpers shared by the DOS test programs.
#pragma once

#include "platform/hex_reading.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

#include <cstdint>

inline uint32_t read_decimal(const char* text) {
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint32_t>(*text++ - '0');
    return value;
}

inline void write_decimal(text_stream* out, uint32_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) stream_put(out, digits[--n]);
}

// A text and the number after it, as the check programs print their counts.
inline void write_figure(text_stream* out, const char* text, uint32_t value) {
    write_text(out, text);
    write_decimal(out, value);
}

// A repeatable run of pseudo-random numbers (linear congruential) for the check
// programs, so that every run makes the same cases.
struct random_numbers {
    uint32_t state;
    uint16_t below(uint16_t n) {
        state = state * 1103515245u + 12345u;
        return static_cast<uint16_t>((state >> 8) % n);
    }
};

inline int read_int(const char* text) { return static_cast<int>(read_decimal(text)); }

// A word in hexadecimal as read_hex reads it; 0 when the text is none.
inline uint16_t read_hex_word(const char* text) {
    int16_t value = 0;
    read_hex(text, &value);
    return static_cast<uint16_t>(value);
}

// The BIOS timer count at 0040:006Ch, 18.2 a second, read by one instruction: read
// byte by byte, a timer interrupt between two bytes that carries from one into the
// next makes the count jump by 255 ticks (and a wait end at once).
inline uint32_t bios_ticks() {
    uint32_t ticks;
    asm volatile("movw %1, %%fs\n\tmovl %%fs:0x6C, %0" : "=r"(ticks) : "r"(static_cast<uint16_t>(0x40)) : "memory");
    return ticks;
}

// Words first .. argc-1, each after a blank, as a command tail of at most 126
// characters into `tail` (128 bytes).
inline void join_tail(char* tail, int argc, char** argv, int first) {
    uint16_t n = 0;
    for (int i = first; i < argc; ++i) {
        tail[n++] = ' ';
        n = static_cast<uint16_t>(n + text_copy_cut(tail + n, argv[i], static_cast<uint16_t>(126 - n)));
    }
    tail[n] = '\0';
}
