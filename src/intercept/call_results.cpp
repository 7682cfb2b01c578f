// Results of calls: the records of the calls in flight, the message kept from a
// call's entry, and the one message written when the call comes back. Runs inside
// an interception, on the private stack, or at the end of the child's run.
#include "intercept/call_results.h"

#include "intercept/file_names.h"
#include "intercept/formatter.h"
#include "intercept/hook_slots.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/matcher_parts.h"
#include "intercept/message_marks.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

call_in_flight* calls_in_flight;
uint16_t calls_in_flight_count;
char* kept_texts;

namespace {

constexpr char line_feed = '\n';
constexpr char not_returned[] = " ...";
// Where a frame of the processor's 6 bytes lies below the caller's frame when
// the call is passed on with a call: a new frame above that line overruns it.
constexpr int32_t through_frame_bytes = 12;

// After each kept text: " ...", its line feed and a NUL. After the latest, where
// the result's format goes when the call returns: a format_copy's worth.
constexpr uint16_t tail_room = sizeof not_returned + 1;
static_assert(tail_room <= format_copy_size, "the latest text's room holds the tail too");
// After the latest text: the result's format and the mark of the call's duration.
constexpr uint16_t duration_room = 24;
constexpr uint16_t joined_tail_room = format_copy_size + duration_room;

uint16_t* entry_word_places[4] = {&snapshot.ax, &snapshot.bx, &snapshot.cx, &snapshot.dx};

// The snapshot's AX..DX exchanged with the call's words at entry, and back.
void exchange_entry_words(call_in_flight& call) {
    for (int k = 0; k < 4; ++k) {
        uint16_t now = *entry_word_places[k];
        *entry_word_places[k] = call.entry_words[k];
        call.entry_words[k] = now;
    }
}

// Where the text of a new record would start: after the latest one's tail.
uint16_t next_text_start() {
    if (calls_in_flight_count == 0) return 0;
    const call_in_flight& latest = calls_in_flight[calls_in_flight_count - 1];
    return static_cast<uint16_t>(latest.text + latest.length + tail_room);
}

// '%' doubled in place in the `n` characters at `text`, which have `percents` of
// them; the caller has made sure that the longer text fits.
void double_percent_signs(char* text, uint16_t n, uint16_t percents) {
    char* to = text + n + percents;
    *to = '\0';
    for (const char* from = text + n; from != text && to != from;) {
        char c = *--from;
        *--to = c;
        if (c == '%') *--to = '%';
    }
}

// The call's message, formatted at the next text start as a format that writes it
// unchanged, its final line feed kept apart. False when it does not fit whole in
// the room left beside the result's format.
bool keep_message(call_in_flight& call, const rule& match, const clock_reading& now) {
    call.text = next_text_start();
    char* text = kept_texts + call.text;
    int32_t room = static_cast<int32_t>(kept_texts_size) - call.text - joined_tail_room;
    if (room <= 0) return false;
    uint16_t words[operand_words];
    text_word_set text_words = 0;
    const uint16_t* message_words = rule_words(match, words, text_words);
    copy_format(match.format);
    // The marks go in front as text, and the message is formatted after them.
    uint16_t marks = (message_marks & (mark_time | mark_program)) != 0 ? put_marks(text, now, false) : 0;
    if (marks >= room) return false;  // the marks fit the tail's room behind it, the message not
    int16_t count = format_to_buffer(text + marks, static_cast<uint16_t>(room - marks), format_copy, message_words,
                                     text_words);
    if (count < 0 || count >= room - marks) return false;
    uint16_t n = static_cast<uint16_t>(count + marks);
    call.line_feed = n > 0 && text[n - 1] == line_feed;
    if (call.line_feed) text[--n] = '\0';
    uint16_t percents = 0;  // found by the library's scan: one string instruction a character
    for (const char* at = text; (at = static_cast<const char*>(__builtin_memchr(at, '%', text + n - at))) != nullptr; ++at) {
        ++percents;
    }
    if (n + percents >= room) return false;
    if (percents != 0) double_percent_signs(text, n, percents);
    call.length = static_cast<uint16_t>(n + percents);
    return true;
}

// The rule's message logged now, as a call that will not be seen again: with
// " ..." before the format's final line feed, where the format has room for it.
void log_unfinished(const rule& match, const clock_reading& now) {
    uint16_t words[operand_words];
    text_word_set text_words = 0;
    const uint16_t* message_words = rule_words(match, words, text_words);
    copy_format(match.format);
    uint16_t n = text_length(format_copy);
    if (n > 0 && format_copy[n - 1] == line_feed && n + sizeof not_returned <= format_copy_size) {
        text_copy_cut(format_copy + n - 1, not_returned, sizeof not_returned - 1);
        format_copy[n + sizeof not_returned - 2] = line_feed;
        format_copy[n + sizeof not_returned - 1] = '\0';
    }
    char marked[marked_format_size];
    log_message(message_marks != 0 ? marked_format(marked, now) : format_copy, message_words, text_words);
}

// The kept text, then `tail` (at most a format_copy's characters, which the
// room after the text holds), then its line feed when `with_line_feed`.
const char* kept_with(const call_in_flight& call, const char* tail, bool with_line_feed) {
    char* format = kept_texts + call.text;
    char* end = format + call.length;
    end += text_copy_cut(end, tail, format_copy_size - 2);
    if (with_line_feed) *end++ = line_feed;
    *end = '\0';
    return format;
}

void show_call(call_in_flight& call) {
    if (call.shown) return;
    call.shown = true;
    log_message(kept_with(call, not_returned, call.line_feed), nullptr);
}

// Drops the records from `first` on, showing those not shown yet.
void drop_calls_from(int first) {
    for (int k = first; k < calls_in_flight_count; ++k) show_call(calls_in_flight[k]);
    if (first < calls_in_flight_count) calls_in_flight_count = static_cast<uint16_t>(first);
}

// The record whose caller's frame lies at the place, the latest first; -1: none.
int call_at(uint16_t frame_segment, uint16_t frame_offset) {
    for (int k = calls_in_flight_count - 1; k >= 0; --k) {
        const call_in_flight& call = calls_in_flight[k];
        if (call.frame_segment == frame_segment && call.frame_offset == frame_offset) return k;
    }
    return -1;
}

// " <S.uuuuuu>", the call's duration, before the final line feed of `tail`, which
// has duration_room characters to spare.
void mark_duration(char* tail, const call_in_flight& call) {
    uint16_t n = text_length(tail);
    bool line_end = n > 0 && tail[n - 1] == line_feed;
    char* at = tail + n - (line_end ? 1 : 0);
    *at++ = ' ';
    *at++ = '<';
    at += duration_text(at, call.started, read_clock());
    *at++ = '>';
    if (line_end) *at++ = line_feed;
    *at = '\0';
}

// The latest call's message joined with the result of `result` (nullptr: none
// fits, or it shows nothing): the call's own message, as it was formatted.
void log_joined(call_in_flight& call, const rule* result) {
    char* format = kept_texts + call.text;
    char* tail = format + call.length;
    uint16_t words[operand_words];
    text_word_set text_words = 0;
    const uint16_t* message_words = nullptr;
    joined_call_start = &call.started;
    if (result == nullptr || format_is_empty(result->format)) {
        kept_with(call, "", call.line_feed);
    } else {
        message_words = rule_words(*result, words, text_words);
        // The result's format as copy_format takes it: without its opening quote, at
        // most 127 characters, without a closing quote that ends them.
        uint16_t n = text_copy_cut(tail, result->format + 1, format_copy_size - 1);
        if (n > 0 && tail[n - 1] == '"') tail[n - 1] = '\0';
    }
    if ((message_marks & mark_durations) != 0) mark_duration(tail, call);
    log_message(format, message_words, text_words);
    joined_call_start = nullptr;
}

}  // namespace

bool fits_only_after_failure(const rule& r) { return r.format[0] == failure_mark; }

bool format_is_empty(const char* format) { return format[1] == '\0' || (format[1] == '"' && format[2] == '\0'); }

const rule* call_needs_result(const rule* results) {
    const rule* first = nullptr;
    const uint8_t ah = static_cast<uint8_t>(snapshot.ax >> 8);
    for (const rule* r = results; r != nullptr && r->format != nullptr; ++r) {
        if (!ah_may_fit(*r, ah) || !rule_fits(*r)) continue;  // AH in line, before the call
        if (first == nullptr) first = r;
        if (!format_is_empty(r->format)) return first;
        if (!fits_only_after_failure(*r)) return nullptr;  // no later rule can be the result
    }
    return nullptr;
}

const rule* result_rule_after_call(call_in_flight& call) {
    // The XMS driver reports a failure with AX = 0 (Ralf Brown's Interrupt List,
    // INT 2Fh 4310h), not through the carry.
    bool carry = call.slot == xms_slot ? snapshot.ax == 0 : (snapshot.flags & carry_bit) != 0;
    const rule* first = call.first_fit;
    if (carry || !fits_only_after_failure(*first)) return first;
    // No rule without the mark lies before the successes' start for the entry's AH.
    const rule* from = first + 1;
    const rule* results = hook_results[call.slot];
    if (results != nullptr) {
        const rule* successes = results + hook_success_starts[call.slot][call.entry_words[0] >> 12];
        if (successes > from) from = successes;
    }
    exchange_entry_words(call);
    const rule* found = nullptr;
    const uint8_t ah = static_cast<uint8_t>(snapshot.ax >> 8);
    for (const rule* r = from; r->format != nullptr; ++r) {
        if (ah_may_fit(*r, ah) && rule_fits(*r) && !fits_only_after_failure(*r)) {
            found = r;
            break;
        }
    }
    exchange_entry_words(call);
    return found;
}

void drop_calls_overrun(uint16_t frame_segment, uint16_t frame_offset) {
    for (int k = 0; k < calls_in_flight_count; ++k) {
        const call_in_flight& call = calls_in_flight[k];
        if (call.frame_segment == frame_segment &&
            static_cast<int32_t>(frame_offset) + through_frame_bytes > static_cast<int32_t>(call.frame_offset)) {
            drop_calls_from(k);
            return;
        }
    }
}

void show_calls_in_flight(int except) {
    for (int k = 0; k < calls_in_flight_count; ++k) {
        if (k != except) show_call(calls_in_flight[k]);
    }
}

bool keep_call(const rule* calls, const rule* first_fit, uint8_t slot, uint16_t frame_segment,
               uint16_t frame_offset) {
    const rule* match = first_fitting_rule(calls);
    if (match == nullptr || format_is_empty(match->format)) {
        log_message("", nullptr);
        return false;
    }
    // One reading of the clock at entry, for the time in front and the duration.
    clock_reading now = (message_marks & (mark_time | mark_durations)) != 0 ? read_clock() : clock_reading{};
    if (calls_in_flight_count == calls_in_flight_limit ||
        !keep_message(calls_in_flight[calls_in_flight_count], *match, now)) {
        show_calls_in_flight(-1);
        log_unfinished(*match, now);
        return false;
    }
    call_in_flight& call = calls_in_flight[calls_in_flight_count];
    if (call.length == 0) {  // a message of nothing but its line end, if that: as it is, with no result
        log_message(kept_with(call, "", call.line_feed), nullptr);
        return false;
    }
    ++calls_in_flight_count;
    call.frame_offset = frame_offset;
    call.frame_segment = frame_segment;
    call.entry_words[0] = snapshot.ax;
    call.entry_words[1] = snapshot.bx;
    call.entry_words[2] = snapshot.cx;
    call.entry_words[3] = snapshot.dx;
    call.first_fit = first_fit;
    call.slot = slot;
    call.shown = false;
    // A close's file, while its handle still holds it: its name goes with the last handle.
    call.closed_file = -1;
    call.started = now;
    if (rules_name_files && snapshot.ax >> 8 == 0x3E && (snapshot.intno & 0xFF) == 0x21) {
        call.closed_file = file_number_of(snapshot.bx);
    }
    return true;
}

void log_call_result(const int16_t numbers[], uint16_t frame_segment, uint16_t frame_offset) {
    int k = call_at(frame_segment, frame_offset);
    if (k < 0) {
        log_message("", nullptr);
        return;
    }
    // Everything kept before it and after it first, with " ..."; those after it
    // never returned.
    show_calls_in_flight(k);
    calls_in_flight_count = static_cast<uint16_t>(k + 1);
    call_in_flight& call = calls_in_flight[k];
    snapshot.intno = numbers[call.slot];
    log_joined(call, result_rule_after_call(call));
    if (rules_name_files && (snapshot.intno & 0xFF) == 0x21) note_file_call(call.entry_words[0], call.closed_file);
    calls_in_flight_count = static_cast<uint16_t>(k);
}

void end_calls_in_flight() {
    if (calls_in_flight_count != 0) drop_calls_from(0);
}
