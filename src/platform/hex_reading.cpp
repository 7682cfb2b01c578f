/*
 * Both readers share one scanner, which reports where it stopped; the stricter one then checks
 * what follows the digits.
 */
#include "platform/hex_reading.h"

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads as read_hex does; *end gets where the reading stopped.
static bool read_hex_to(const char* text, int16_t* value, const char** end) {
    while (is_space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // A 0x prefix with no digit after it reads as no number at all.
        if (hex_value(text[2]) < 0) return false;
        text += 2;
    }
    // A failure here leaves *value and *end unwritten, so callers test the result first.
    if (hex_value(*text) < 0) return false;
    uint16_t result = 0;
    // Higher digits fall off the top: "12345" gives 2345h.
    for (; hex_value(*text) >= 0; ++text) result = static_cast<uint16_t>(result * 16 + hex_value(*text));
    // Negation is modulo 10000h: "-1" becomes FFFFh, read back as -1.
    if (negative) result = static_cast<uint16_t>(0u - result);
    *value = static_cast<int16_t>(result);
    *end = text;
    return true;
}

bool read_hex(const char* text, int16_t* value) {
    const char* end;
    return read_hex_to(text, value, &end);
}

bool read_whole_hex(const char* text, int16_t* value) {
    const char* end;
    // Held locally so that *value stays untouched when trailing text is refused.
    int16_t read;
    if (!read_hex_to(text, &read, &end)) return false;
    bool prefixed = false;
    // Before end, an x can only come from the prefix, as blanks, sign and digits hold none.
    for (const char* p = text; p < end; ++p) prefixed = prefixed || *p == 'x' || *p == 'X';
    // "10h" passes, while "0x10h" stops at the h and is refused below.
    if (!prefixed && (*end == 'h' || *end == 'H')) ++end;
    if (*end != '\0') return false;
    *value = read;
    return true;
}
