// What [mirvex] time=on, durations=on and program=on add to each call's message:
// the name of the program whose call it is in brackets and the seconds since the
// run began in front of it, and at the end of a joined line the call's duration
// in angle brackets. The code lies with the forms of data and answers, which stay
// resident when any of them is on: callers outside call it only then.
#pragma once

#include "config/rule_table.h"
#include "intercept/matcher.h"
#include "platform/platform.h"

#include <cstdint>

constexpr uint8_t mark_time = 1;
constexpr uint8_t mark_durations = 2;
constexpr uint8_t mark_program = 4;
extern uint8_t message_marks;  // 0: none, and no message changes

// The BIOS ticks from one reading to a later one, midnight's return to 0 counted.
uint32_t ticks_between(const clock_reading& from, const clock_reading& to);

// The clock of the run starts now (as the child is about to run).
void start_run_clock();

// "S.mmm": the seconds since the run began, to the millisecond, into `text`
// (12 bytes at least); its length.
uint16_t run_time_text(char* text, const clock_reading& now);

// "S.uuuuuu": the time from `started` to `ended`, to the microsecond; its length.
uint16_t duration_text(char* text, const clock_reading& started, const clock_reading& ended);

// The marks in front that message_marks asks for, the time the clock reads `now`,
// into `text` (marks_room bytes): as a format ('%' doubled) or as text; their length.
uint16_t put_marks(char* text, const clock_reading& now, bool as_format);

// The format that copy_format left in format_copy with the marks in front that
// message_marks asks for, the time the clock reads `now`; format_copy itself when
// none.
// `buffer` holds marked_format_size bytes: the program's name in brackets (8
// characters, each '%' doubled) and the time, "[ARGS] 12.345 ", at most
// 8 * 2 + 3 + 12 + 1 characters, then the format.
constexpr uint16_t marks_room = 40;
constexpr uint16_t marked_format_size = marks_room + format_copy_size;
const char* marked_format(char* buffer, const clock_reading& now);

// marked_format with the time read now: what match_rules logs when message_marks
// has the time or the program (format_copy not empty).
extern "C" const char* marked_format_now(char* buffer);

// While a joined line is formatted: when its call began (for the "duration"
// operand and the mark at its end); nullptr otherwise.
extern const clock_reading* joined_call_start;
