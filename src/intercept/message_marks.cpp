// The marks of [mirvex] time=on, durations=on and program=on, put into a message's
// format as plain text, so that a message's operands stay as they are.
#include "intercept/message_marks.h"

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

}  // namespace

uint32_t ticks_between(const clock_reading& from, const clock_reading& to) {
    // Across midnight the count starts again from 0; a run of more than a day
    // counts its days short, never so far that the products below overflow.
    return to.ticks >= from.ticks ? to.ticks - from.ticks : to.ticks + ticks_a_day - from.ticks;
}

namespace {

// The timer's clocks from one reading to a later one (0 for one a little early),
// when they fit 32 bits: for less than 65535 ticks, an hour. False beyond.
bool clocks_between(const clock_reading& from, const clock_reading& to, uint32_t& clocks) {
    uint32_t ticks = ticks_between(from, to);
    if (ticks >= 0xFFFF) return false;
    uint32_t end = (ticks << 16) + to.into_tick;
    clocks = end >= from.into_tick ? end - from.into_tick : 0;
    return true;
}

// Milliseconds between two readings, the later second.
uint32_t milliseconds_between(const clock_reading& from, const clock_reading& to) {
    uint32_t clocks;
    if (clocks_between(from, to, clocks)) return scale_wide(clocks, 1000, clocks_a_second);
    uint32_t ms = scale_wide(ticks_between(from, to), nanoseconds_a_tick, 1000000);
    uint32_t part_to = scale_wide(to.into_tick, 1000, clocks_a_second);
    uint32_t part_from = scale_wide(from.into_tick, 1000, clocks_a_second);
    uint32_t total = ms + part_to;  // the parts may take back less than a tick,
    return total >= part_from ? total - part_from : 0;  // never more than the ticks gave
}

}  // namespace

void start_run_clock() { run_start = read_clock(); }

uint16_t run_time_text(char* text, const clock_reading& now) {
    return put_fixed_point(text, milliseconds_between(run_start, now), 3);
}

uint16_t duration_text(char* text, const clock_reading& started, const clock_reading& ended) {
    uint32_t clocks;  // in the timer's clocks to the microsecond, which 32 bits hold for an hour
    if (clocks_between(started, ended, clocks)) {
        return put_fixed_point(text, scale_wide(clocks, 1000000, clocks_a_second), 6);
    }
    uint16_t n = put_fixed_point(text, milliseconds_between(started, ended), 3);
    text_copy_cut(text + n, "000", 3);
    return static_cast<uint16_t>(n + 3);
}

uint16_t put_marks(char* text, const clock_reading& now, bool as_format) {
    char* at = text;
    if ((message_marks & mark_program) != 0) {
        *at++ = '[';
        uint16_t n = process_name(at, current_process());
        // As a format, a '%' of the name (rare, and found by one string instruction) doubles.
        if (as_format && __builtin_memchr(at, '%', n) != nullptr) {
            char name[9];
            text_copy_cut(name, at, 8);
            for (const char* c = name; *c != '\0'; ++c) {
                *at++ = *c;
                if (*c == '%') *at++ = '%';
            }
        } else {
            at += n;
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

static_assert(marked_format_size == 168, "match_rules.S keeps this much of its stack for the marked format");

const char* marked_format_now(char* buffer) {
    return marked_format(buffer, (message_marks & mark_time) != 0 ? read_clock() : clock_reading{});
}
