// The log sink: each message goes to the log file between the stream's open and
// close (the file kept open for the run, or opened and closed each time), or is
// held in pending_buffer while DOS must not be called or the file cannot be written.
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"

#include "intercept/formatter.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

const char* log_file_name = nullptr;
char pending_buffer[pending_buffer_size];
uint16_t pending_overflow;
uint8_t sink_ways;
uint8_t failed_opens;

far_address indos_flag;
far_address critical_error_flag;

namespace {

// A try that seems to take longer than this (the tick count is reset at midnight)
// is waited for like a quick one.
constexpr uint16_t open_retry_ticks_most = 182;  // about ten seconds

uint16_t last_failure_at;  // BIOS ticks when the last failed open returned
uint16_t retry_wait;       // ticks from then to the next try

bool is_zero_address(far_address at) { return at.offset == 0 && at.segment == 0; }

bool open_may_be_tried() {
    if (failed_opens < open_tries_before_waiting) return true;
    return static_cast<uint16_t>(bios_tick_word() - last_failure_at) >= retry_wait;
}

text_stream* open_log_file() {
    if (log_file_name == nullptr) return nullptr;
    return log_stream_open(log_file_name);
}

// The log file opened inside the critical-error guard, or nullptr (the guard down
// again) when DOS is busy, the back-off says not yet, or the open fails.
text_stream* open_for_message(uint16_t* started) {
    if (dos_busy() || !open_may_be_tried()) return nullptr;
    guard_critical_errors();  // a failing drive must not prompt, or end the child
    *started = bios_tick_word();
    text_stream* log = open_log_file();
    if (log == nullptr) {
        unguard_critical_errors();
        note_failed_open(*started);
    }
    return log;
}

// A write that failed counts as a failed try, as a failed open does: a drive that
// is gone fails the writes to a file that is kept open.
log_close_result close_after_message(text_stream* log, uint16_t started) {
    log_close_result result = log_stream_close(log);
    unguard_critical_errors();
    if (result == log_close_result::written) {
        forget_failed_opens();
    } else {
        note_failed_try(started);
    }
    return result;
}

// Held text goes out unchanged, '%' signs included, in one piece: what "%s" of
// the held text would write. It stays held until the write is known to have worked.
void write_held_text(text_stream* log) {
    if (pending_buffer[0] == '\0') return;
    stream_write(log, pending_buffer, text_length(pending_buffer));
}

void forget_held_text() {
    pending_buffer[0] = '\0';
    pending_overflow = 0;
}

char* append_text(char* place, const char* text) {
    while (*text != '\0') *place++ = *text++;
    return place;
}

void hold_overflow_notice() {
    char* place = append_text(pending_buffer, "\n\n");
    place = append_text(place, program_name);
    place = append_text(place, ": Buffer overflow, trell messages lost\n\n");
    *place = '\0';
    pending_overflow = 1;
}

// Where a message to hold goes, after the held text; nullptr when it is dropped
// (overflowed already) or the overflow notice has just taken the held text's place.
char* hold_place() {
    if (pending_overflow != 0) return nullptr;
    uint16_t held = text_length(pending_buffer);
    if (held >= overflow_threshold) {
        hold_overflow_notice();
        return nullptr;
    }
    return pending_buffer + held;
}

}  // namespace

void note_failed_try(uint16_t started) {
    last_failure_at = bios_tick_word();
    uint16_t took = static_cast<uint16_t>(last_failure_at - started);
    retry_wait = took > open_retry_ticks && took < open_retry_ticks_most ? took : open_retry_ticks;
    if (failed_opens < open_tries_before_waiting) ++failed_opens;
    sink_ways = static_cast<uint8_t>(sink_ways | sink_opens_failing);
}

// An open that failed for want of a handle (a child that holds every one, a full
// system file table) says nothing about the drive: it never brings the wait, so a
// message that comes once a handle is free is written at once.
void note_failed_open(uint16_t started) {
    if (log_stream_open_error != dos_error_no_handle) note_failed_try(started);
}

void hold_message(const char* format, const uint16_t* words, text_word_set text_words) {
    char* place = hold_place();
    if (place == nullptr) return;
    format_to_buffer(place, static_cast<uint16_t>(pending_buffer + pending_buffer_size - place), format, words,
                     text_words);
}

bool dos_busy() {
    if (is_zero_address(indos_flag)) {
        indos_flag = indos_flag_address();
        critical_error_flag = swappable_data_area();
    }
    return either_real_byte_set(indos_flag, critical_error_flag);
}

uint16_t current_process() {
    constexpr uint16_t sda_current_psp = 0x10;
    if (is_zero_address(critical_error_flag)) return 0;
    auto at = static_cast<uint16_t>(critical_error_flag.offset + sda_current_psp);
    return static_cast<uint16_t>(peek_real_byte(critical_error_flag.segment, at) |
                                 peek_real_byte(critical_error_flag.segment, static_cast<uint16_t>(at + 1)) << 8);
}

void sink_message(const char* format, const uint16_t* words, text_word_set text_words) {
    if (format[0] == '\0' && pending_buffer[0] == '\0') return;
    uint16_t started = 0;
    text_stream* log = open_for_message(&started);
    if (log == nullptr) {
        hold_message(format, words, text_words);
        return;
    }
    write_held_text(log);
    format_to_file(log, format, words, text_words);
    if (close_after_message(log, started) == log_close_result::nothing_written) {
        hold_message(format, words, text_words);  // after the held text, which stays
        return;
    }
    forget_held_text();
}
