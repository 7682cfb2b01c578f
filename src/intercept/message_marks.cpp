// The marks of [mirvex] time=on, durations=on and program=on, put into a message's
// format as plain text, so that a message's operands stay as they are.
#include "intercept/message_marks.h"

#include "intercept/error_names.h"
#include "intercept/file_names.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/text_slots.h"
#include "platform/text.h"

uint8_t message_marks;
const clock_reading* joined_call_start;

namespace {

clock_reading run_start;

// The timer chip's clocks in a second, and in a tick (Ralf Brown's Interrupt List,
// PORT 0040h: 1.193182 MHz; INT 08h: 18.2065 ticks a second).
constexpr uint32_t clocks_a_second = 1193182;
constexpr uint32_t nanoseconds_a_tick = 54925493;  // a tick is 54.925493 ms
// The BIOS sets its count back to 0 at midnight, after this many ticks (Ralf
// Brown's Interrupt List, INT 1Ah AH=00h: 1800B0h).
constexpr uint32_t ticks_a_day = 0x1800B0;

uint16_t put_fraction(char* at, uint32_t value, uint16_t digits) {
    for (uint16_t k = digits; k > 0; --k) {
        at[k - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return digits;
}

}  // namespace

uint32_t ticks_between(const clock_reading& from, const clock_reading& to) {
    // Across midnight the count starts again from 0; a run of more than a day
    // counts its days short, never so far that the products below overflow.
    return to.ticks >= from.ticks ? to.ticks - from.ticks : to.ticks + ticks_a_day - from.ticks;
}

namespace {

// Milliseconds between two readings, the later second.
uint32_t milliseconds_between(const clock_reading& from, const clock_reading& to) {
    uint32_t ticks = ticks_between(from, to);
    uint32_t ms = scale_wide(ticks, nanoseconds_a_tick, 1000000);
    uint32_t part_to = scale_wide(to.into_tick, 1000, clocks_a_second);
    uint32_t part_from = scale_wide(from.into_tick, 1000, clocks_a_second);
    uint32_t total = ms + part_to;  // the parts may take back less than a tick,
    return total >= part_from ? total - part_from : 0;  // never more than the ticks gave
}

}  // namespace

void start_run_clock() { run_start = read_clock(); }

uint16_t run_time_text(char* text, const clock_reading& now) {
    uint32_t ms = milliseconds_between(run_start, now);
    uint16_t n = put_decimal(text, ms / 1000);
    text[n++] = '.';
    n = static_cast<uint16_t>(n + put_fraction(text + n, ms % 1000, 3));
    text[n] = '\0';
    return n;
}

uint16_t duration_text(char* text, const clock_reading& started, const clock_reading& ended) {
    uint32_t ticks = ticks_between(started, ended);
    uint32_t seconds;
    uint32_t microseconds;
    if (ticks < 0xFFFF) {  // in the timer's clocks, which 32 bits hold for an hour
        uint32_t start = started.into_tick;
        uint32_t end = (ticks << 16) + ended.into_tick;
        uint32_t clocks = end >= start ? end - start : 0;
        seconds = clocks / clocks_a_second;
        microseconds = scale_wide(clocks % clocks_a_second, 1000000, clocks_a_second);
    } else {
        uint32_t ms = milliseconds_between(started, ended);
        seconds = ms / 1000;
        microseconds = ms % 1000 * 1000;
    }
    uint16_t n = put_decimal(text, seconds);
    text[n++] = '.';
    n = static_cast<uint16_t>(n + put_fraction(text + n, microseconds, 6));
    text[n] = '\0';
    return n;
}

uint16_t put_marks(char* text, const clock_reading& now, bool as_format) {
    char* at = text;
    if ((message_marks & mark_program) != 0) {
        char name[9];
        process_name(name, current_process());
        *at++ = '[';
        for (const char* c = name; *c != '\0'; ++c) {
            *at++ = *c;
            if (*c == '%' && as_format) *at++ = '%';
        }
        *at++ = ']';
        *at++ = ' ';
    }
    if ((message_marks & mark_time) != 0) {
        at += run_time_text(at, now);
        *at++ = ' ';
    }
    *at = '\0';
    return static_cast<uint16_t>(at - text);
}

const char* marked_format(char* buffer, const clock_reading& now) {
    if ((message_marks & (mark_time | mark_program)) == 0) return format_copy;
    uint16_t n = put_marks(buffer, now, true);
    text_copy_cut(buffer + n, format_copy, format_copy_size - 1);
    return buffer;
}

void match_rules_marked(const rule* table) {
    const rule* match = first_fitting_rule(table);
    if (match == nullptr) {
        log_message("", nullptr);
        return;
    }
    uint16_t words[operand_words];
    text_word_set text_words = 0;
    const uint16_t* message_words = rule_words(*match, words, text_words);
    copy_format(match->format);
    // An empty format stays empty: marks alone are no message.
    char marked[marked_format_size];
    log_message(format_copy[0] == '\0' ? format_copy : marked_format(marked, read_clock()), message_words,
                text_words);
}
