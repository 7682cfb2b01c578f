// The names of the files behind handles: each open or create that returns (and so
// is seen through its result) notes the name it was given under the system file
// number that the current process's handle table holds for the new handle. A
// duplicate, a handle given to a child and the handle of a later process that
// shares the entry all find the same number, hence the same name. Runs at
// interrupt time: no DOS call, no allocation. The code lies with the forms of data
// and answers: callers outside them call it only when rules name a file.
#pragma once

#include "intercept/log_sink.h"  // current_process

#include <cstdint>

// The table of names; false when the heap has no room for it.
bool take_file_names();

// What handles 0 to 4 of the monitor were at start-up, which the child inherits:
// a handle that no open noted is named by these, so that a redirected one is not
// taken for the device it stands in for.
enum class standard_kind : uint8_t { none, console, nul, other_device, file };
struct standard_handle {
    uint8_t number;  // the system file number
    standard_kind kind;
};
constexpr uint16_t standard_handle_count = 5;
extern standard_handle standard_handles[standard_handle_count];
// Fills standard_handles from DOS: start-up code, with the results' preparations.
void note_standard_handles();

// The program name of the process at `psp`, from its memory block (up to 8
// characters, a control character as '?'), into `text` (9 bytes); its length.
uint16_t process_name(char* text, uint16_t psp);

// At the return of an INT 21h call, the registers as DOS returned them in the
// snapshot: `entry_ax` and `closed` (the file number that a close's handle had at
// entry, -1 for none) are the call's. An open or create that succeeded notes its
// name; a close forgets it when no other handle of the process holds the file.
void note_file_call(uint16_t entry_ax, int16_t closed);

// The system file number of a handle of the current process, or -1.
int16_t file_number_of(uint16_t handle);

// ` "NAME"` for the file behind `handle` in the current process, or the device name
// of a handle that shares a standard handle's file (CON and NUL by what DOS said of
// them; AUX and PRN for other devices at handles 3 and 4; nothing for a file), or
// "" (into `text`, of text_slot_size bytes).
void file_name_text(char* text, uint16_t handle);
