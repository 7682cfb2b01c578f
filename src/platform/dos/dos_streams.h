// Buffered text-mode streams over DOS file handles.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

struct text_stream {
    uint16_t handle;
    bool in_use;
    bool writing;
    bool at_end;
    bool failed;
    uint16_t length;    // bytes in the buffer
    uint16_t position;  // next byte to read
    uint16_t capacity;
    char* buffer;
    bool wrote;  // some byte reached the file since the stream was started
};

static_assert(offsetof(text_stream, failed) == 5 && offsetof(text_stream, length) == 6 &&
                  offsetof(text_stream, capacity) == 10 && offsetof(text_stream, buffer) == 12,
              "dos_stream_write.S reads text_stream at these offsets");

// INT 21h with AX BX CX DX, DS:DX on our data; AX comes back, true when carry is clear.
bool handle_call(uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t* ax);
// Writes out what a writing stream holds; false when DOS did not take all of it.
bool flush(text_stream* s);

// The copy of the file being read that stream_read_at takes (dos_stream_reading.cpp)
// and stream_close gives back: a DOS block, 0 when there is none.
extern uint16_t file_copy_segment;
extern uint16_t file_copy_bytes;
extern bool file_copy_whole;  // the copy holds the whole file
extern bool file_copy_tried;  // since the stream was opened

// The log file kept open (log_file.S): the monitor's process made current and the
// file opened when it is not (its handle, or 0 with the caller's process current
// again); after the write, the commit or the close, and the caller's process back.
extern "C" bool log_reopening;
extern "C" uint16_t kept_log_enter(const char* path);
extern "C" log_close_result kept_log_leave(bool written, bool wrote);

void flush_all_streams();
void close_all_streams();
