// Small helpers shared by the DOS test programs.
#pragma once

#include "platform/platform.h"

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

inline int read_int(const char* text) { return static_cast<int>(read_decimal(text)); }

// The BIOS timer count at 0040:006Ch, 18.2 a second.
inline uint32_t bios_ticks() {
    uint32_t ticks = 0;
    for (int i = 3; i >= 0; --i) ticks = ticks << 8 | peek_real_byte(0x40, static_cast<uint16_t>(0x6C + i));
    return ticks;
}
