// The formatter's fast path in portable C++, for the host build; the DOS build has
// it in assembly (platform/dos/formatter_fast.S). The place and the next word are
// kept in locals, so that they can live in registers.
#include "intercept/formatter_fast.h"

#include "platform/text.h"

// How many digits `value` has in decimal for 'u', else in hexadecimal.
namespace {

uint16_t word_digit_count(uint16_t value, char letter) {
    if (letter == 'u') return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    return value < 0x10 ? 1 : value < 0x100 ? 2 : value < 0x1000 ? 3 : 4;
}

// The digits after a precision's '.', none to three: their value, `at` moved onto the
// first non-digit; 1000 for a fourth digit, which the fast path leaves to the scan.
int16_t read_precision_digits(const char*& at) {
    int16_t value = 0;
    for (int digits = 0; *at >= '0' && *at <= '9'; ++digits) {
        if (digits == 3) return 1000;
        value = static_cast<int16_t>(value * 10 + (*at++ - '0'));
    }
    return value;
}

}  // namespace

const char* expand_fast(format_output& out, const char* at, word_list& words) {
    uint16_t most = static_cast<uint16_t>(32767 - out.count);
    if (out.room < most) most = out.room;
    char* const first = out.place;
    char* const end = first + most;
    char* place = first;
    int next = words.next;
    for (;;) {
        char c = *at;
        if (c != '%' && c != '\0' && place != end) {
            do {
                *place++ = c;
                c = *++at;
            } while (c != '%' && c != '\0' && place != end);
        }
        if (c != '%') break;
        const char* letter_at = at + 1;
        char letter = *letter_at;
        char fill = ' ';
        if (letter == '0') {
            fill = '0';
            letter = *++letter_at;
        }
        uint16_t width = 0;
        if (letter >= '1' && letter <= '9') {
            width = static_cast<uint16_t>(letter - '0');
            letter = *++letter_at;
        }
        // A text's precision: ".*" takes a word first, ".N" has up to three digits.
        int16_t precision = -1;
        int precision_words = 0;
        if (letter == '.') {
            letter = *++letter_at;
            if (letter == '*') {
                precision_words = 1;
                letter = *++letter_at;
            } else {
                precision = read_precision_digits(letter_at);
                letter = *letter_at;
            }
            if (letter != 's' || fill != ' ' || precision > 999) break;
        }
        if (words.words == nullptr || next + precision_words >= operand_words) break;
        if (precision_words != 0) precision = static_cast<int16_t>(words.words[next]);
        uint16_t word = words.words[next + precision_words];
        const char* body = nullptr;
        uint16_t length;
        if (letter == 'X' || letter == 'x' || letter == 'u') {
            length = word_digit_count(word, letter);
        } else if (letter == 's' && fill == ' ') {
            words.next = next + precision_words + 1;  // the word just taken, as text_of_last_word sees it
            const char* text = text_of_last_word(words, word);
            body = text != nullptr ? text : null_text;
            // "(null)" stands whole, as in the scan.
            length = text != nullptr && precision >= 0 ? text_length_cut(text, static_cast<uint16_t>(precision))
                                                       : text_length(body);
        } else {
            break;
        }
        uint16_t total = width > length ? width : length;
        if (end - place < total) break;
        char* const field_end = place + total;
        for (char* const body_start = field_end - length; place != body_start;) *place++ = fill;
        if (letter == 'u') {
            put_decimal_digits(field_end, word);
        } else if (body == nullptr) {
            put_hex_digits(field_end, word, length, letter == 'X' ? upper_digits : lower_digits);
        } else {
            __builtin_memcpy(place, body, length);
        }
        place = field_end;
        next += precision_words + 1;
        at = letter_at + 1;
    }
    words.next = next;
    uint16_t written = static_cast<uint16_t>(place - first);
    out.place = place;
    out.room = static_cast<uint16_t>(out.room - written);
    out.count = static_cast<int16_t>(out.count + written);
    return at;
}
