// Small text helpers over NUL-terminated 8-bit texts, shared by both builds.
#pragma once

#include <cstdint>

inline uint16_t text_length(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Copies at most `limit` characters of `source` and a NUL; `destination` needs limit + 1 bytes.
inline uint16_t text_copy_cut(char* destination, const char* source, uint16_t limit) {
    uint16_t n = 0;
    while (n < limit && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

inline bool texts_equal(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

inline bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }
