// printf-style expansion over 16-bit words, to a stream or into a bounded text area.
// Runs at interrupt time on the private stack: no heap, no call but stream_write and
// the real-mode memory reads, and only the 512-byte digit area and the 256-byte chunk
// of a stream as sizeable stack use.
#include "intercept/formatter.h"
#include "intercept/formatter_fast.h"

#include "intercept/text_slots.h"
#include "platform/text.h"

namespace {

// ---- Output: a piece at a time, with the signed 16-bit count -----------------
// Every piece is copied into a text area: the caller's, or for a stream a chunk on
// the stack that goes to the stream in one write whenever it is full and at the
// end. A stream that refuses a byte refuses every later one, so the stream sees
// the same bytes as if they came one by one, and the scan ends with a count of -1
// as it would had the refusal been seen at once.

// Every field is set on its own: the compiler makes a block fill of an initialised
// record, which costs more at every message.
[[gnu::always_inline]] inline void start_output(format_output& out, char* place, uint16_t room, text_stream* stream) {
    out.place = place;
    out.room = room;
    out.count = 0;
    out.refused = false;
    out.stream = stream;
    out.chunk = place;
    out.stream_failed = false;
}

// After a refusal the chunk takes nothing more: every later byte is refused.
void pass_chunk(format_output& out) {
    out.stream_failed = !stream_write(out.stream, out.chunk, static_cast<uint16_t>(out.place - out.chunk));
    out.place = out.chunk;
    out.room = out.stream_failed ? 0 : stream_chunk_size;
}

// Room for more bytes once the current room is used up; false when there is none.
bool make_room(format_output& out) {
    if (out.stream != nullptr && !out.stream_failed) pass_chunk(out);
    if (out.stream != nullptr && !out.stream_failed) return true;
    out.refused = true;
    return false;
}

void put_bytes(format_output& out, const char* text, uint16_t length) {
    while (length > out.room) {
        uint16_t part = out.room;
        __builtin_memcpy(out.place, text, part);
        out.place += part;
        text += part;
        length = static_cast<uint16_t>(length - part);
        out.room = 0;
        if (!make_room(out)) return;
    }
    __builtin_memcpy(out.place, text, length);
    out.place += length;
    out.room = static_cast<uint16_t>(out.room - length);
}

// A count carried past 32767 turns negative as a 16-bit value would; a single piece
// long enough to wrap it back to positive still leaves it negative.
int16_t count_plus(int16_t count, uint16_t length) {
    int32_t sum = static_cast<int32_t>(count) + length;
    if (sum <= 32767) return static_cast<int16_t>(sum);
    if (sum > 65535) sum = 65535;
    return static_cast<int16_t>(sum - 65536);
}

void end_piece(format_output& out, uint16_t length) {
    if (out.refused) {
        out.count = -1;
        out.refused = false;
        return;
    }
    out.count = count_plus(out.count, length);
}

// True when `length` more characters fit the room and keep the count at most
// 32767: then no piece among them can be refused or turn the count negative, and
// they may go out in one copy with one addition to the count.
[[gnu::always_inline]] inline bool fits_at_once(const format_output& out, uint32_t length) {
    return length <= out.room && out.count + length <= 32767;
}

// A piece of no characters changes neither the output nor the count.
void put_near(format_output& out, const char* text, uint16_t length) {
    if (length == 0) return;
    if (fits_at_once(out, length)) {
        __builtin_memcpy(out.place, text, length);
        out.place += length;
        out.room = static_cast<uint16_t>(out.room - length);
        out.count = static_cast<int16_t>(out.count + length);
        return;
    }
    put_bytes(out, text, length);
    end_piece(out, length);
}

void put_run(format_output& out, char c, uint16_t length) {
    if (length == 0) return;
    for (uint16_t left = length; left > 0;) {
        if (out.room == 0 && !make_room(out)) break;
        uint16_t part = left < out.room ? left : out.room;
        __builtin_memset(out.place, c, part);
        out.place += part;
        out.room = static_cast<uint16_t>(out.room - part);
        left = static_cast<uint16_t>(left - part);
    }
    end_piece(out, length);
}

// ---- Words ------------------------------------------------------------------

// Words past the seventh read as 0; the list itself is never read beyond.
[[gnu::always_inline]] inline uint16_t take_word(word_list& list) {
    if (list.words == nullptr || list.next >= operand_words) return 0;
    return list.words[list.next++];
}

// ---- The scan -----------------------------------------------------------------

enum char_class : uint8_t {
    class_percent,
    class_flag,
    class_zero,
    class_digit,
    class_star,
    class_dot,
    class_size,
    class_conversion,
    class_other,
};

enum scan_state : uint8_t {
    in_text,
    in_percent,
    in_flags,
    in_width,
    in_dot,
    in_precision,
    in_size,
    in_conversion,
};

// next_state[class][state]; the conversion state is never a "from" state, since the
// scan goes back to text once a conversion is done.
constexpr uint8_t next_state[9][7] = {
    // text     percent        flags          width          dot            precision      size
    {in_percent, in_text, in_text, in_text, in_text, in_text, in_text},                           // %
    {in_text, in_flags, in_flags, in_text, in_text, in_text, in_text},                            // flag
    {in_text, in_flags, in_flags, in_width, in_precision, in_precision, in_text},                 // 0
    {in_text, in_width, in_width, in_width, in_precision, in_precision, in_text},                 // 1-9
    {in_text, in_width, in_width, in_text, in_precision, in_text, in_text},                       // *
    {in_text, in_dot, in_dot, in_dot, in_text, in_text, in_text},                                 // .
    {in_text, in_size, in_size, in_size, in_size, in_size, in_size},                              // size
    {in_text, in_conversion, in_conversion, in_conversion, in_conversion, in_conversion, in_conversion},
    {in_text, in_text, in_text, in_text, in_text, in_text, in_text},  // other
};

char_class classify(char c) {
    switch (c) {
        case '%': return class_percent;
        case ' ': case '#': case '+': case '-': return class_flag;
        case '0': return class_zero;
        case '*': return class_star;
        case '.': return class_dot;
        case 'F': case 'L': case 'N': case 'h': case 'l': return class_size;
        case 'E': case 'G': case 'X': case 'c': case 'd': case 'e': case 'f': case 'g':
        case 'i': case 'n': case 'o': case 'p': case 's': case 'u': case 'x':
            return class_conversion;
        default:
            return c >= '1' && c <= '9' ? class_digit : class_other;
    }
}

struct conversion_spec {
    bool left, plus, blank, alternate, zero;
    uint16_t width;
    int16_t precision;  // negative: none
    bool long_size, far_size, near_size, short_size, long_double_size;
};

void set_flag(conversion_spec& spec, char c) {
    switch (c) {
        case '-': spec.left = true; break;
        case '+': spec.plus = true; break;
        case ' ': spec.blank = true; break;
        case '#': spec.alternate = true; break;
        default: spec.zero = true; break;
    }
}

void set_size(conversion_spec& spec, char c) {
    switch (c) {
        case 'l': spec.long_size = true; break;
        case 'F': spec.far_size = true; break;
        case 'N': spec.near_size = true; break;
        case 'h': spec.short_size = true; break;
        default: spec.long_double_size = true; break;
    }
}

void read_width(conversion_spec& spec, char c, word_list& words) {
    if (c == '*') {
        int16_t value = static_cast<int16_t>(take_word(words));
        if (value < 0) spec.left = true;
        spec.width = static_cast<uint16_t>(value < 0 ? -static_cast<int32_t>(value) : value);
        return;
    }
    spec.width = static_cast<uint16_t>(spec.width * 10u + static_cast<unsigned>(c - '0'));
}

void read_precision(conversion_spec& spec, char c, word_list& words) {
    if (c == '*') {
        spec.precision = static_cast<int16_t>(take_word(words));
        return;
    }
    spec.precision = static_cast<int16_t>(spec.precision * 10 + (c - '0'));
}

// ---- Fields: fill, prefix and body in their order ------------------------------

struct field_body {
    const char* near_text;   // nullptr: the body lies at far_text in real-mode memory
    far_address far_text;
    uint16_t length;
};

constexpr uint16_t far_chunk = 64;

// How much of the `left` bytes of a far text at `offset` one chunk takes: at most
// a chunk, and no further than the end of the segment, where the offset wraps to 0.
uint16_t far_part(uint16_t offset, uint16_t left) {
    uint16_t n = left < far_chunk ? left : far_chunk;
    if (static_cast<uint32_t>(offset) + n > 0x10000u) n = static_cast<uint16_t>(0x10000u - offset);
    return n;
}

// Chunks of the far text; its offset wraps to 0 within its own segment.
void put_far(format_output& out, far_address at, uint16_t length) {
    uint8_t chunk[far_chunk];
    uint16_t offset = at.offset;
    for (uint16_t left = length; left > 0 && !out.refused;) {
        uint16_t n = far_part(offset, left);
        read_real_bytes(chunk, at.segment, offset, n);
        put_bytes(out, reinterpret_cast<const char*>(chunk), n);
        offset = static_cast<uint16_t>(offset + n);
        left = static_cast<uint16_t>(left - n);
    }
    end_piece(out, length);
}

void put_body(format_output& out, const field_body& body) {
    if (body.near_text != nullptr) {
        put_near(out, body.near_text, body.length);
        return;
    }
    put_far(out, body.far_text, body.length);
}

// The width less body and prefix as a signed 16-bit value, but taken from the true
// lengths so that a far text of more than 32767 characters never wraps into a fill.
uint16_t fill_length(uint16_t width, uint16_t body_length, uint16_t prefix_length) {
    int32_t spare = static_cast<int32_t>(width) - body_length - prefix_length;
    return spare > 0 && spare <= 32767 ? static_cast<uint16_t>(spare) : 0;
}

char* copy_into(char* place, const char* text, uint16_t length) {
    if (length != 0) __builtin_memcpy(place, text, length);
    return place + length;
}

char* fill_into(char* place, char c, uint16_t length) {
    __builtin_memset(place, c, length);
    return place + length;
}

// The pieces of a near field, in their order, straight into the room; only when
// they fit at once.
void put_field_at_once(format_output& out, const conversion_spec& spec, uint16_t fill, const char* prefix,
                       uint16_t prefix_length, const field_body& body) {
    bool zero_fill = spec.zero && !spec.left;
    char* place = out.place;
    if (!spec.left && !zero_fill) place = fill_into(place, ' ', fill);
    place = copy_into(place, prefix, prefix_length);
    if (zero_fill) place = fill_into(place, '0', fill);
    place = copy_into(place, body.near_text, body.length);
    if (spec.left) place = fill_into(place, ' ', fill);
    uint16_t total = static_cast<uint16_t>(place - out.place);
    out.place = place;
    out.room = static_cast<uint16_t>(out.room - total);
    out.count = static_cast<int16_t>(out.count + total);
}

void put_field(format_output& out, const conversion_spec& spec, const char* prefix,
               uint16_t prefix_length, const field_body& body) {
    uint16_t fill = fill_length(spec.width, body.length, prefix_length);
    bool zero_fill = spec.zero && !spec.left;
    if (body.near_text != nullptr && fits_at_once(out, static_cast<uint32_t>(fill) + prefix_length + body.length)) {
        put_field_at_once(out, spec, fill, prefix, prefix_length, body);
        return;
    }
    if (!spec.left && !zero_fill) put_run(out, ' ', fill);
    put_near(out, prefix, prefix_length);
    if (zero_fill) put_run(out, '0', fill);
    put_body(out, body);
    if (spec.left) put_run(out, ' ', fill);
}

// ---- Conversions ------------------------------------------------------------

constexpr uint16_t digit_area_size = 512;
uint32_t take_integer(const conversion_spec& spec, word_list& words, bool is_signed) {
    uint16_t low = take_word(words);
    if (spec.long_size) return low | static_cast<uint32_t>(take_word(words)) << 16;
    return is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(low))) : low;
}

// The same for any value: octal and hexadecimal digits come from shifts, decimal
// ones from 16-bit division once the value fits a word.
char* put_digits(char* end, uint32_t value, char letter) {
    if (letter == 'o' || letter == 'x' || letter == 'X') {
        const char* digits = letter == 'X' ? upper_digits : lower_digits;
        unsigned shift = letter == 'o' ? 3 : 4;
        uint32_t mask = letter == 'o' ? 7 : 15;
        do {
            *--end = digits[value & mask];
            value >>= shift;
        } while (value != 0);
        return end;
    }
    for (; value > 0xFFFF; value /= 10) *--end = static_cast<char>('0' + value % 10);
    return put_decimal_digits(end, static_cast<uint16_t>(value));
}

void convert_integer(format_output& out, conversion_spec spec, char letter, word_list& words) {
    bool is_signed = letter == 'd' || letter == 'i';
    uint32_t value = take_integer(spec, words, is_signed);
    bool negative = is_signed && static_cast<int32_t>(value) < 0;
    if (negative) value = 0u - value;

    char area[digit_area_size];
    char* const area_end = area + digit_area_size;
    char* first = area_end;
    if (!(value == 0 && spec.precision == 0)) first = put_digits(area_end, value, letter);
    if (spec.precision >= 0) {
        // Zeros up to the precision; the area caps it at 512 digits.
        uint16_t wanted = spec.precision > static_cast<int16_t>(digit_area_size)
                              ? digit_area_size
                              : static_cast<uint16_t>(spec.precision);
        uint16_t have = static_cast<uint16_t>(area_end - first);
        if (have < wanted) {
            first -= wanted - have;
            __builtin_memset(first, '0', wanted - have);
        }
        spec.zero = false;
    }
    if (letter == 'o' && spec.alternate && first > area && (first == area_end || *first != '0')) {
        *--first = '0';
    }

    char prefix[2];
    uint16_t prefix_length = 0;
    if (is_signed) {
        if (negative) prefix[prefix_length++] = '-';
        else if (spec.plus) prefix[prefix_length++] = '+';
        else if (spec.blank) prefix[prefix_length++] = ' ';
    } else if ((letter == 'x' || letter == 'X') && spec.alternate && value != 0) {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = letter;
    }
    field_body body = {first, {0, 0}, static_cast<uint16_t>(area_end - first)};
    put_field(out, spec, prefix, prefix_length, body);
}

void convert_character(format_output& out, const conversion_spec& spec, word_list& words) {
    char c = static_cast<char>(take_word(words) & 0xFF);
    field_body body = {&c, {0, 0}, 1};
    put_field(out, spec, nullptr, 0, body);
}

// Up to the first NUL, at most `limit`, the offset wrapping within the segment.
uint16_t far_length(far_address at, uint16_t limit) {
    uint8_t chunk[far_chunk];
    uint16_t n = 0;
    while (n < limit) {
        uint16_t offset = static_cast<uint16_t>(at.offset + n);
        uint16_t part = far_part(offset, static_cast<uint16_t>(limit - n));
        uint16_t found = read_real_text(chunk, at.segment, offset, part);
        n = static_cast<uint16_t>(n + found);
        if (found < part) break;
    }
    return n;
}

// A word that designates no text, or that came from no text operand, prints like
// the word 0.
void convert_text(format_output& out, const conversion_spec& spec, word_list& words) {
    uint16_t limit = spec.precision >= 0 ? static_cast<uint16_t>(spec.precision) : 65535;
    field_body body = {null_text, {0, 0}, sizeof null_text - 1};
    if (spec.far_size) {
        far_address at;
        at.offset = take_word(words);
        at.segment = take_word(words);
        if (at.offset != 0 || at.segment != 0) body = {nullptr, at, far_length(at, limit)};
    } else {
        uint16_t word = take_word(words);
        const char* text = text_of_last_word(words, word);
        if (text != nullptr) body = {text, {0, 0}, text_length_cut(text, limit)};
    }
    put_field(out, spec, nullptr, 0, body);
}

char* put_four_digits(char* place, uint16_t word) {
    put_hex_digits(place + 4, word, 4, upper_digits);
    return place + 4;
}

void convert_pointer(format_output& out, const conversion_spec& spec, word_list& words) {
    char text[9];
    char* end = text;
    uint16_t offset = take_word(words);
    if (spec.long_size || spec.far_size) {
        uint16_t segment = take_word(words);
        if (!spec.short_size && !spec.near_size) {
            end = put_four_digits(end, segment);
            *end++ = ':';
        }
    }
    end = put_four_digits(end, offset);
    field_body body = {text, {0, 0}, static_cast<uint16_t>(end - text)};
    put_field(out, spec, nullptr, 0, body);
}

void convert(format_output& out, const conversion_spec& spec, char letter, word_list& words) {
    switch (letter) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            convert_integer(out, spec, letter, words);
            break;
        case 'c':
            convert_character(out, spec, words);
            break;
        case 's':
            convert_text(out, spec, words);
            break;
        case 'p':
            convert_pointer(out, spec, words);
            break;
        case 'n':
            // Stores nothing and prints nothing; it only uses up its words.
            take_word(words);
            if (spec.far_size) take_word(words);
            break;
        default:
            // E, G, e, f, g: no floating point; the letter stands for itself and takes no word.
            put_near(out, &letter, 1);
            break;
    }
}

// Characters up to the next '%' go out as one piece, cut where the count would
// pass 32767 so that the scan stops exactly where it would one character at a time.
// Runs between conversions are short: a plain loop costs less than a string scan,
// and the cut is made once after it, not tested at every character.
const char* put_plain_run(format_output& out, const char* at) {
    uint32_t run = 0;
    while (at[run] != '\0' && at[run] != '%') ++run;
    uint16_t limit = static_cast<uint16_t>(32768 - out.count);
    uint16_t length = run < limit ? static_cast<uint16_t>(run) : limit;
    put_near(out, at, length);
    return at + length;
}

// The states of one conversion, from the character after its '%' to the
// conversion or to the character that gives it up; returns where the scan goes on.
// The count cannot change before that, so it needs no test in between.
const char* expand_conversion(format_output& out, const char* at, word_list& words) {
    conversion_spec spec = {};
    spec.precision = -1;
    uint8_t state = in_percent;
    for (; *at != '\0'; ++at) {
        char c = *at;
        state = next_state[classify(c)][state];
        switch (state) {
            case in_text: put_near(out, at, 1); return at + 1;
            case in_flags: set_flag(spec, c); break;
            case in_width: read_width(spec, c, words); break;
            case in_dot: spec.precision = 0; break;
            case in_precision: read_precision(spec, c, words); break;
            case in_size: set_size(spec, c); break;
            default: convert(out, spec, c, words); return at + 1;
        }
    }
    return at;  // a conversion that the format's end cuts off produces nothing
}

}  // namespace

void format_rest(format_output& out, const char* at, word_list& words) {
    for (;;) {
        at = *at == '%' ? expand_conversion(out, at + 1, words) : put_plain_run(out, at);
        if (out.count < 0 || *at == '\0') return;
        at = expand_fast(out, at, words);
        if (*at == '\0') return;
    }
}

namespace {

// A format that the fast path takes whole costs one call of it.
[[gnu::always_inline]] inline void expand(format_output& out, const char* format, word_list& words) {
    const char* at = expand_fast(out, format, words);
    if (*at != '\0') format_rest(out, at, words);
}

// Into a text area: at most room - 1 characters and a NUL.
[[gnu::always_inline]] inline int16_t expand_into(char* place, uint16_t room, const char* format, word_list& list) {
    format_output out;
    start_output(out, place, static_cast<uint16_t>(room == 0 ? 0 : room - 1), nullptr);
    expand(out, format, list);
    if (room != 0) *out.place = '\0';
    return out.count;
}

}  // namespace

int16_t format_to_file(text_stream* stream, const char* format, const uint16_t words[operand_words],
                       text_word_set text_words) {
    char chunk[stream_chunk_size];
    format_output out;
    start_output(out, chunk, stream_chunk_size, stream);
    word_list list = {words, 0, text_words};
    expand(out, format, list);
    if (out.stream_failed) return -1;
    uint16_t left = static_cast<uint16_t>(out.place - chunk);
    if (left != 0 && !stream_write(stream, chunk, left)) return -1;
    return out.count;
}

int16_t format_to_buffer(char* place, uint16_t room, const char* format, const uint16_t words[operand_words],
                         text_word_set text_words) {
    word_list list = {words, 0, text_words};
    return expand_into(place, room, format, list);
}

int16_t format_to_buffer_taking(char* place, uint16_t room, const char* format, const uint16_t words[operand_words],
                                text_word_set text_words, int* words_taken) {
    word_list list = {words, 0, text_words};
    int16_t count = expand_into(place, room, format, list);
    *words_taken = list.next;
    return count;
}
