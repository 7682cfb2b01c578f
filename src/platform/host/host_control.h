// Controls of the host platform, for the unit tests and the fuzz targets only.
// The host platform simulates the DOS machine: 1 MB (+64 KB) of real-mode memory
// with the vector table at 0:0, a file system under a scratch root directory,
// an environment, a heap with a settable limit, and a recording run service.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Back to a fresh machine: empty environment, zeroed memory, no heap limit,
// captured standard streams emptied, no forced failures, no exec results.
// File streams that the code under test still holds open stay open (the profile
// reader keeps one between calls: send it the close request when a test is done).
// `root` is the host directory that stands for drive C:; it is created if needed.
void host_reset(const std::string& root);

// DOS paths map to the root: "C:\DIR\F.TXT", "\DIR\F.TXT" and "DIR\F.TXT" (relative
// to the current directory, C:\ at reset) all name root/dir/f.txt; letters are
// folded to lower case, so DOS's case-blind names keep working on Linux.
std::string host_path(const char* dos_path);
void host_set_current_directory(const char* dos_directory);  // e.g. "C:\\WORK"
void host_write_file(const char* dos_path, const std::string& bytes);  // makes directories
bool host_read_file(const char* dos_path, std::string* bytes);

void host_set_environment(const char* name, const char* value);  // nullptr unsets
// The names that drop_inherited_variable took out of the child's environment.
const std::vector<std::string>& host_dropped_variables();

void host_set_heap_limit(size_t bytes);  // total bytes heap_take may hand out
size_t host_heap_used();

// Standard output and standard error as written so far (text-mode bytes, CR LF).
const std::string& host_standard_output();
const std::string& host_standard_error();

// Simulated real-mode memory: linear addresses 0 to 10FFEFh.
uint8_t* host_memory();
void host_poke(uint16_t segment, uint16_t offset, uint8_t value);

// Where the DOS flag look-ups point, and how often they were asked for.
far_address host_indos_address();
far_address host_critical_error_address();
int host_flag_lookups();

// Forced failures: opens of this DOS path fail (nullptr: none).
void host_fail_opens_of(const char* dos_path);
// Each open that these make fail moves the BIOS tick count at 0040:006Ch on by
// `ticks`, as a drive's retries take time (0 at reset).
void host_set_failed_open_ticks(uint16_t ticks);
// How far the timer chip is into the current BIOS tick, as read_clock gives it
// (the tick count itself is the bytes at 0040:006Ch).
void host_set_timer_part(uint16_t into_tick);
// The number of file opens made since reset (every mode).
int host_open_count();
// What log_stream_set_reopening last set (false at reset).
bool host_log_reopening();

// An in-memory stream that takes at most `limit` bytes, then refuses every byte.
// It is text mode like the file streams: LF is stored as CR LF.
text_stream* host_memory_stream(size_t limit);
const std::string& host_memory_stream_text(text_stream* stream);

// The run service records every execute_program call; each answers with the next
// queued result (a return word, or -1 with `missing`), or 0 when none is queued.
struct host_exec_call {
    std::string path;
    std::string tail;
};
const std::vector<host_exec_call>& host_exec_calls();
void host_queue_exec_result(int32_t result, bool missing);
// probe_file answers `failed` for this DOS path (nullptr: none).
void host_fail_probes_of(const char* dos_path);

// The file streams' opens, writes (a run of bytes counts once) and closes, and the
// critical-error guard's "guard" and "unguard", in call order since reset.
const std::vector<std::string>& host_file_calls();
// Opens of this DOS path meet a critical error (nullptr: none) and fail. When the
// INT 24h vector is not the guard's handler, host_file_calls records "prompt" after
// the "open": the user would have been asked.
void host_critical_error_on(const char* dos_path);

// The signals that ignore_signal was asked to ignore, in call order.
const std::vector<signal_kind>& host_ignored_signals();

// program_exit on the host: inside catch_exit it returns to catch_exit with the
// status; elsewhere it ends the test process. Bodies must hold no objects with
// destructors across the exit (the return is a longjmp).
int host_call_catching_exit(void (*body)(void*), void* context);  // -1: body returned
template <class F> int catch_exit(F&& body) {
    using body_type = std::remove_reference_t<F>;
    return host_call_catching_exit([](void* c) { (*static_cast<body_type*>(c))(); }, &body);
}
