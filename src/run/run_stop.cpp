// The stop of a run: the checks that the stop's INT 21h entry asks for, and the
// end of the run's report (stop_setting.cpp reads MIRVEX_STOP). A process is ended
// only at one of its own INT 21h calls, never from inside an interrupt: there
// DOS is not busy (InDOS and the critical-error flag are checked too), so the
// terminate that the entry makes in its place is what the program itself could
// have asked for at that point. The vectors it took are put back first, so that
// nothing points into the memory that DOS frees.
#include "run/run_stop.h"

#include "intercept/call_results.h"
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "platform/platform.h"
#include "platform/text.h"

uint16_t stop_checked_at;
uint8_t stop_decided;
uint8_t stop_now;
uint8_t stopped_status;

stop_setting stop_settings;
bool stop_armed;

namespace {

uint8_t video_mode_at_start;
bool timer_taken;  // the ended program had its own INT 08h: it may have set the timer's rate

uint32_t elapsed_ticks;  // since the child started, counted at each check
uint32_t stopped_after;  // ticks, when the stop was decided
far_address* saved_vectors;
far_address chained_vector;
uint16_t own_process;
bool stop_written_at_rest;  // what was pending, and the stop's line

bool request_file_appeared() {
    if (stop_settings.request_file == nullptr) return false;
    guard_critical_errors();  // a drive that fails must not prompt the user
    bool appeared = probe_file(stop_settings.request_file) == probe_result::exists;
    unguard_critical_errors();
    return appeared;
}

// The exit status of a stop that is due, else 0.
uint8_t due_stop() {
    if (stop_settings.limit_ticks != 0 && elapsed_ticks >= stop_settings.limit_ticks) return stopped_by_time_status;
    if ((peek_real_byte(0x40, 0x17) & stop_keys) == stop_keys) return stopped_by_request_status;
    return request_file_appeared() ? stopped_by_request_status : 0;
}

// Ticks as whole seconds, rounded (18.2 ticks a second).
uint32_t seconds_of_ticks(uint32_t ticks) { return (ticks * 10 + 91) / 182; }

constexpr char time_line[] = "mirvex: stopped after %u s\n";

// A line of the stop (a format of the seconds until it) to the log, and to `also`.
void write_stop_line(const char* format, text_stream* also) {
    uint16_t words[operand_words] = {static_cast<uint16_t>(seconds_of_ticks(stopped_after))};
    log_message(format, words);
    if (also != nullptr) format_to_file(also, format, words);
}

void count_ticks_since_check() {
    uint16_t now = bios_tick_word();
    auto passed = static_cast<uint16_t>(now - stop_checked_at);
    // A count that went back (the BIOS resets it at midnight) adds nothing.
    if (passed < 0x8000) elapsed_ticks += passed;
    stop_checked_at = now;
}

// True once a stop is due: decided at the first check that finds it so.
bool stop_is_decided() {
    if (stop_decided != 0) return true;
    stopped_status = due_stop();
    if (stopped_status == 0) return false;
    stopped_after = elapsed_ticks;
    stop_decided = 1;
    return true;
}

}  // namespace

void arm_stop(far_address saved[256]) {
    if (!stop_armed) return;
    own_process = current_process();
    saved_vectors = saved;
    chained_vector = get_vector(0x21);
    stop_checked_at = bios_tick_word();
    video_mode_at_start = bios_video_mode();
    set_vector(0x21, stop_entry(chained_vector));
    read_vector_table(saved);  // with the entry in place, as the child finds it
}

void disarm_stop() {
    if (!stop_armed) return;
    set_vector(0x21, chained_vector);
}

void stop_check() {
    count_ticks_since_check();
    stop_now = 0;
    if (!stop_is_decided()) return;
    // Our own calls (the search for the program, the start) are never ended.
    if (dos_busy() || current_process() == own_process) return;
    constexpr uint16_t timer_vector = 0x08 * 4;
    const auto* saved_timer = reinterpret_cast<const uint8_t*>(&saved_vectors[0x08]);
    for (uint16_t k = 0; k < 4; ++k) {
        if (peek_real_byte(0, static_cast<uint16_t>(timer_vector + k)) != saved_timer[k]) timer_taken = true;
    }
    write_vector_table(saved_vectors);
    stop_now = 1;
}

bool stop_check_at_rest(bool at_dos_idle) {
    // From the timer only when no INT 21h call has made a check for twice the
    // time: the program makes none, and its calls are the better place.
    uint16_t wait = at_dos_idle ? stop_check_ticks : 2 * stop_check_ticks;
    if (static_cast<uint16_t>(bios_tick_word() - stop_checked_at) < wait) return false;
    count_ticks_since_check();
    if (!stop_is_decided() || stop_written_at_rest || current_process() == own_process) return false;
    stop_written_at_rest = true;
    if (calls_in_flight != nullptr) show_calls_in_flight(-1);
    // The time line's text and where the program was, in one format.
    char line[sizeof time_line + 48];
    uint16_t n = text_copy_cut(line, time_line, sizeof time_line - 2);
    n = static_cast<uint16_t>(n + text_copy_cut(line + n, " while the program ", 19));
    text_copy_cut(line + n, at_dos_idle ? "waited inside DOS\n" : "made no new DOS call\n", 21);
    write_stop_line(line, nullptr);
    return true;
}

void put_machine_back() {
    if (timer_taken) reset_timer_rate();
    silence_speaker();
    if (bios_video_mode() != video_mode_at_start) set_video_mode(video_mode_at_start);
}

void report_stop() {
    write_stop_line(stopped_status == stopped_by_time_status ? time_line : "mirvex: stopped on request after %u s\n",
                    standard_error());
}
