// The stop of a run: the setting from MIRVEX_STOP, the checks that the stop's
// INT 21h entry asks for, and the end of the run's report. A process is ended
// only at one of its own INT 21h calls, never from inside an interrupt: there
// DOS is not busy (InDOS and the critical-error flag are checked too), so the
// terminate that the entry makes in its place is what the program itself could
// have asked for at that point. The vectors it took are put back first, so that
// nothing points into the memory that DOS frees.
#include "run/run_stop.h"

#include "intercept/log_sink.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

uint16_t stop_checked_at;
uint8_t stop_decided;
uint8_t stop_now;

namespace {

enum class stop_reason : uint8_t { none, time_limit, request };

stop_setting setting;
bool armed;
uint32_t elapsed_ticks;  // since the child started, counted at each check
uint32_t stopped_after;  // ticks, when the stop was decided
stop_reason reason = stop_reason::none;
far_address* saved_vectors;
far_address chained_vector;
uint16_t own_process;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A word of decimal digits as a number from 1 to 65535; 0 when it is not one.
uint32_t seconds_of(const char* word, uint16_t length) {
    uint32_t value = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(word[i] - '0');
        if (value > 65535) return 0;
    }
    return value;
}

bool is_number_word(const char* word, uint16_t length) { return word[0] >= '0' && word[0] <= '9' && length > 0; }

bool request_file_appeared() {
    if (setting.request_file[0] == '\0') return false;
    guard_critical_errors();  // a drive that fails must not prompt the user
    bool appeared = probe_file(setting.request_file) == probe_result::exists;
    unguard_critical_errors();
    return appeared;
}

stop_reason due_reason() {
    if (setting.limit_ticks != 0 && elapsed_ticks >= setting.limit_ticks) return stop_reason::time_limit;
    if ((peek_real_byte(0x40, 0x17) & stop_keys) == stop_keys) return stop_reason::request;
    return request_file_appeared() ? stop_reason::request : stop_reason::none;
}

// Ticks as whole seconds, rounded (18.2 ticks a second).
uint32_t seconds_of_ticks(uint32_t ticks) { return (ticks * 10 + 91) / 182; }

char* append_decimal(char* at, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}

char* append_text(char* at, const char* text) {
    while (*text != '\0') *at++ = *text++;
    return at;
}

}  // namespace

bool read_stop_setting(const char* value, stop_setting* out) {
    out->limit_ticks = 0;
    out->request_file[0] = '\0';
    bool have_seconds = false;
    const char* at = value;
    for (;;) {
        while (is_blank(*at)) ++at;
        if (*at == '\0') break;
        const char* word = at;
        while (*at != '\0' && !is_blank(*at)) ++at;
        auto length = static_cast<uint16_t>(at - word);
        if (is_number_word(word, length)) {
            uint32_t seconds = seconds_of(word, length);
            if (seconds == 0 || have_seconds) return false;
            out->limit_ticks = (seconds * 182 + 5) / 10;
            have_seconds = true;
        } else {
            if (out->request_file[0] != '\0' || length >= stop_file_size) return false;
            text_copy_cut(out->request_file, word, length);
        }
    }
    return have_seconds || out->request_file[0] != '\0';
}

bool take_stop_setting() {
    const char* value = environment_value(stop_variable);
    if (value == nullptr) return false;
    if (!read_stop_setting(value, &setting)) fail("%s: Bad value %s=%s\n", stop_variable, value);
    drop_inherited_variable(stop_variable);
    armed = true;
    return true;
}

void arm_stop(far_address saved[256]) {
    if (!armed) return;
    own_process = current_process();
    saved_vectors = saved;
    chained_vector = get_vector(0x21);
    stop_checked_at = bios_tick_word();
    set_vector(0x21, stop_entry(chained_vector));
    read_vector_table(saved);  // with the entry in place, as the child finds it
}

void disarm_stop() {
    if (!armed) return;
    set_vector(0x21, chained_vector);
}

void stop_check() {
    uint16_t now = bios_tick_word();
    elapsed_ticks += static_cast<uint16_t>(now - stop_checked_at);
    stop_checked_at = now;
    stop_now = 0;
    if (stop_decided == 0) {
        reason = due_reason();
        if (reason == stop_reason::none) return;
        stopped_after = elapsed_ticks;
        stop_decided = 1;
    }
    // Our own calls (the search for the program, the start) are never ended.
    if (dos_busy() || current_process() == own_process) return;
    write_vector_table(saved_vectors);
    stop_now = 1;
}

bool run_stopped() { return reason != stop_reason::none; }

uint16_t stopped_status() {
    return reason == stop_reason::time_limit ? stopped_by_time_status : stopped_by_request_status;
}

void report_stop() {
    char line[64];
    char* at = append_text(line, program_name);
    at = append_text(at, reason == stop_reason::time_limit ? ": stopped after " : ": stopped on request after ");
    at = append_decimal(at, seconds_of_ticks(stopped_after));
    at = append_text(at, " s\n");
    *at = '\0';
    log_message(line, nullptr);
    write_text(standard_error(), line);
}
