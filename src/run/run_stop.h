// The stop of a run that does not end by itself: a time limit the monitor keeps,
// and a stop asked for from outside (a file that appears, or a key combination).
// Both are set by the environment variable MIRVEX_STOP, which the child does not
// inherit. Nothing of this is installed when the variable is not set.
#pragma once

#include "platform/platform.h"

#include <cstdint>

constexpr const char stop_variable[] = "MIRVEX_STOP";
constexpr uint16_t stop_file_most = 79;
// Exit statuses of a stopped run, as timeout(1) and a shell's Ctrl-C give them.
constexpr uint8_t stopped_by_time_status = 124;
constexpr uint8_t stopped_by_request_status = 130;
// Ctrl and both Shift keys held, as the BIOS keyboard flags at 0040:0017 show them.
constexpr uint8_t stop_keys = 0x07;
// The checks of the clock, the keys and the file come at most this often.
constexpr uint16_t stop_check_ticks = 9;  // about half a second

struct stop_setting {
    uint32_t limit_ticks;      // 0: no time limit
    const char* request_file;  // nullptr: no file
};

// Reads MIRVEX_STOP's value: blank-separated words, a decimal number of seconds
// (1 to 65535) and a file path (at most 79 characters), each at most once, in
// either order. False for anything else. The path stays where it is in `value`,
// a NUL put after it.
bool read_stop_setting(char* value, stop_setting* setting);

// At the start: MIRVEX_STOP read (a bad value ends the program with status 1) and
// taken out of the environment that the child will inherit. Returns false when
// the variable is not set: the run is then as without this module.
bool take_stop_setting();

// Right before the child starts: the stop's INT 21h entry goes on top of the
// hooks, and `saved` (256 vectors, in the caller's frame) keeps the vector table
// as the child finds it, to be put back when the child is ended.
void arm_stop(far_address saved[256]);

// After the child: the stop's entry taken out again (nothing when not armed).
void disarm_stop();

// After a program that the stop ended: the timer's rate back to the BIOS's when it
// had its own timer interrupt, the speaker off, and the video mode of the run's
// start when it differs.
void put_machine_back();

// Why the run was stopped: 0 (it was not), or its exit status.
extern uint8_t stopped_status;
inline bool run_stopped() { return stopped_status != 0; }

// The line that says when and why the run was stopped, to the log and to
// standard error.
void report_stop();

// What take_stop_setting read (stop_setting.cpp, start-up code) for the rest.
extern stop_setting stop_settings;
extern bool stop_armed;

// Called by the stop's entry (on the interception stack, the hooks passing every
// call through) at an INT 21h call once stop_check_ticks have passed, and at every
// call once a stop is decided: sets stop_now when the current process is to be
// ended there and then, through DOS, with the vector table put back first.
extern "C" {
void stop_check();
extern uint16_t stop_checked_at;  // BIOS tick of the last check
extern uint8_t stop_decided;      // a stop is due; every INT 21h call is a chance
extern uint8_t stop_now;          // end the calling process at this call
}

// Called at the idle points (platform.h): at DOS's idle interrupt, where DOS waits
// for console input inside a call of the program's, at most every
// stop_check_ticks, and at the timer when no INT 21h call has checked for twice
// that: the same checks as stop_check. A process is never ended there (DOS may be
// inside the program's call). Once a stop is decided, what a normal end would
// write goes to the log, once: the calls in flight with " ..." (the fold's count
// before them) and a line that says where the program was; true then, so that
// the log is committed. The program is ended at its next INT 21h call, if it makes
// one (when its input comes), and the run then ends as after any stop.
bool stop_check_at_rest(bool at_dos_idle);
