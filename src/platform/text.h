// Small text helpers over NUL-terminated 8-bit texts, shared by both builds.
#pragma once

#include <cstdint>

// Both go through the library's scan and copy, which the DOS build does with
// string instructions.
constexpr uint16_t text_length(const char* text) { return static_cast<uint16_t>(__builtin_strlen(text)); }

// The length of `text`, counted no further than `limit`.
inline uint16_t text_length_cut(const char* text, uint16_t limit) {
    const char* end = static_cast<const char*>(__builtin_memchr(text, 0, limit));
    return end != nullptr ? static_cast<uint16_t>(end - text) : limit;
}

// Copies at most `limit` characters of `source` and a NUL; `destination` needs limit + 1 bytes.
inline uint16_t text_copy_cut(char* destination, const char* source, uint16_t limit) {
    uint16_t n = text_length_cut(source, limit);
    __builtin_memcpy(destination, source, n);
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

// A to Z as a to z, every other byte unchanged: how names and keys compare. Two
// instructions, always inlined: the interception folds every operand name with it.
[[gnu::always_inline]] inline char fold_letter(char c) {
    return static_cast<uint8_t>(c - 'A') < 26 ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }
