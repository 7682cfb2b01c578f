// What the message formatter's scan shares with its fast path: the output and word
// records, and the pieces of a field that both make.
//
// The fast path has two implementations: formatter_fast.cpp, which the host build
// uses, and platform/dos/formatter_fast.S, which the DOS build uses in its place.
// The assembly reads the two records at the offsets that the static_asserts below
// fix for the DOS build (4-byte pointers).
#pragma once

#include "intercept/formatter.h"
#include "intercept/text_slots.h"

#include <cstddef>
#include <cstdint>

struct format_output {
    char* place;          // next byte of the text area or of the chunk
    uint16_t room;        // bytes still free there (the text area's NUL not counted)
    int16_t count;
    bool refused;         // a byte of the current piece was not taken
    text_stream* stream;  // nullptr: the caller's text area
    char* chunk;          // the chunk's first byte, for a stream
    bool stream_failed;   // the stream refused a byte of a chunk
};

struct word_list {
    const uint16_t* words;
    int next;
    text_word_set text_words;
};

static_assert(sizeof(void*) != 4 ||
                  (offsetof(format_output, place) == 0 && offsetof(format_output, room) == 4 &&
                   offsetof(format_output, count) == 6 && offsetof(format_output, refused) == 8 &&
                   offsetof(format_output, stream) == 12 && offsetof(format_output, chunk) == 16 &&
                   offsetof(format_output, stream_failed) == 20 && sizeof(format_output) == 24),
              "formatter_fast.S and log_message.S read format_output at these offsets");
static_assert(sizeof(void*) != 4 || (offsetof(word_list, words) == 0 && offsetof(word_list, next) == 4 &&
                                     offsetof(word_list, text_words) == 8 && sizeof(word_list) == 12),
              "formatter_fast.S and log_message.S read word_list at these offsets");

inline constexpr char null_text[] = "(null)";
inline constexpr char lower_digits[] = "0123456789abcdef";
inline constexpr char upper_digits[] = "0123456789ABCDEF";

// The text that `word`, the word taken last, designates; nullptr when it is 0, did
// not come from a text operand, or designates nothing.
inline const char* text_of_last_word(const word_list& list, uint16_t word) {
    bool from_text_operand =
        list.words != nullptr && list.next > 0 && (list.text_words >> (list.next - 1) & 1) != 0;
    return word != 0 && from_text_operand ? designated_text(word) : nullptr;
}

// Writes the unsigned decimal digits of one word backwards from `end`, at least
// one, in 16-bit arithmetic; returns the first.
[[gnu::always_inline]] inline char* put_decimal_digits(char* end, uint16_t value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    return end;
}

// The `count` hexadecimal digits of `value` (all it has) just before `end`.
[[gnu::always_inline]] inline void put_hex_digits(char* end, uint16_t value, uint16_t count, const char* digits) {
    switch (count) {
        case 4: end[-4] = digits[value >> 12]; [[fallthrough]];
        case 3: end[-3] = digits[value >> 8 & 15]; [[fallthrough]];
        case 2: end[-2] = digits[value >> 4 & 15]; [[fallthrough]];
        default: end[-1] = digits[value & 15];
    }
}

// The fast path: plain characters and the commonest conversions ("%X", "%x" and
// "%u" with an optional 0 flag and a one-digit width, "%s" with a one-digit width)
// go straight into the room as long as they fit it at once and keep the count at
// most 32767. Such pieces can neither be refused nor turn the count negative, so
// they come out exactly as the scan would make them. Whatever else comes, or does
// not fit, is left where it stands: returns where the scan goes on, with the
// output and the next word moved past what was written. Needs out.count >= 0.
extern "C" const char* expand_fast(format_output& out, const char* at, word_list& words);

// The scan of the rest of a format where the fast path stopped short of its end,
// taking turns with the fast path after each piece it does itself.
extern "C" void format_rest(format_output& out, const char* at, word_list& words);

// The stream's chunk in format_to_file.
constexpr uint16_t stream_chunk_size = 256;
