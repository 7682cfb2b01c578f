// The escaped form's text for the host build; the DOS build has it in assembly
// (platform/dos/escape_bytes.S), with the same output to the byte.
#include "intercept/operand_forms.h"

#include "platform/text.h"

uint16_t escape_bytes(char* text, const uint8_t* bytes, uint16_t count) {
    constexpr char digits[] = "0123456789abcdef";
    uint16_t shown = count < escaped_bytes_shown ? count : escaped_bytes_shown;
    char* at = text;
    *at++ = '"';
    for (uint16_t k = 0; k < shown; ++k) {
        uint8_t byte = bytes[k];
        char escape = byte == 0 ? '0' : byte == '\r' ? 'r' : byte == '\n' ? 'n' : byte == '\t' ? 't'
                    : byte == '"' || byte == '\\' ? static_cast<char>(byte) : '\0';
        if (escape != '\0') {
            *at++ = '\\';
            *at++ = escape;
            // A NUL before an octal digit takes three digits, so that a C reader
            // does not run the two together.
            bool digit_follows = k + 1 < shown && bytes[k + 1] >= '0' && bytes[k + 1] <= '7';
            if (byte == 0 && digit_follows) {
                *at++ = '0';
                *at++ = '0';
            }
        } else if (byte < 0x20 || byte >= 0x7F) {
            *at++ = '\\';
            *at++ = 'x';
            *at++ = digits[byte >> 4];
            *at++ = digits[byte & 0xF];
        } else {
            *at++ = static_cast<char>(byte);
        }
    }
    *at++ = '"';
    if (count > shown) at += text_copy_cut(at, "...", 3);
    *at = '\0';
    return static_cast<uint16_t>(at - text);
}
