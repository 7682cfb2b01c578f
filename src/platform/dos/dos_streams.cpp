// Text-mode streams over DOS handles: LF goes out as CR LF. A fixed pool, no heap.
// Reading, which only the start-up does, is in dos_stream_reading.cpp.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t file_buffer_size = 256;
constexpr uint16_t standard_buffer_size = 64;
constexpr int file_stream_count = 1;  // the profile is closed before the log file is first opened

char standard_output_buffer[standard_buffer_size];
char standard_error_buffer[standard_buffer_size];
char file_buffers[file_stream_count][file_buffer_size];

text_stream output_stream{1, true, true, false, false, 0, 0, standard_buffer_size, standard_output_buffer, false};
text_stream error_stream{2, true, true, false, false, 0, 0, standard_buffer_size, standard_error_buffer, false};
text_stream file_streams[file_stream_count];

}  // namespace

// INT 21h for the handle functions, which take AX BX CX DX with DS:DX on our data
// and give back AX and the carry. EBP, DS and ES are kept across the call, and
// every other 32-bit register counts as changed, whatever DOS and the resident
// programs before it do with their high halves. True when carry is clear.
bool handle_call(uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t* ax) {
    bool failed;
    asm volatile("pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\tint $0x21\n\tpopw %%es\n\tpopw %%ds\n\tpopl %%ebp"
                 : "+a"(function), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(failed)
                 :
                 : "esi", "edi", "memory");
    *ax = function;
    return !failed;
}

bool flush(text_stream* s) {
    if (!s->writing || s->length == 0) return !s->failed;
    uint16_t written_bytes;
    bool called = handle_call(0x4000, s->handle, s->length, near_offset(s->buffer), &written_bytes);
    bool written = called && written_bytes == s->length;
    if (called && written_bytes != 0) s->wrote = true;
    s->length = 0;
    if (!written) s->failed = true;
    return written;
}

namespace {

bool put_byte(text_stream* s, char c) {
    if (s->failed) return false;
    if (s->length == s->capacity && !flush(s)) return false;
    s->buffer[s->length++] = c;
    return true;
}

bool open_handle(const char* path, open_mode mode, uint16_t* handle) {
    uint16_t function = mode == open_mode::read ? 0x3D00 : mode == open_mode::write ? 0x3C00 : 0x3D01;
    bool opened = handle_call(function, 0, 0, near_offset(path), handle);
    if (!opened && mode == open_mode::append && *handle == 2) opened = handle_call(0x3C00, 0, 0, near_offset(path), handle);
    if (!opened) return false;
    uint16_t ignored;
    if (mode == open_mode::append) handle_call(0x4202, *handle, 0, 0, &ignored);
    return true;
}

void close_handle(uint16_t handle) {
    uint16_t ignored;
    handle_call(0x3E00, handle, 0, 0, &ignored);
}

// The one file stream on a handle just opened. Its fields are set one by one,
// which costs less than the block copy of a new record.
[[gnu::always_inline]] inline text_stream* start_file_stream(uint16_t handle, bool writing) {
    text_stream* s = &file_streams[0];
    s->handle = handle;
    s->in_use = true;
    s->writing = writing;
    s->at_end = false;
    s->failed = false;
    s->length = 0;
    s->position = 0;
    s->capacity = file_buffer_size;
    s->buffer = file_buffers[0];
    s->wrote = false;
    return s;
}

}  // namespace

text_stream* stream_open(const char* path, open_mode mode) {
    static_assert(file_stream_count == 1, "one file stream");
    if (file_streams[0].in_use) return nullptr;
    uint16_t handle;
    if (!open_handle(path, mode, &handle)) return nullptr;
    return start_file_stream(handle, mode != open_mode::read);
}

namespace {

// With reopening, the log file is opened and closed at every message: the same DOS calls as
// stream_open(path, open_mode::append) and stream_close make, with the same
// registers, each sequence in one stretch of code. AX, BX, CX and DX are set for
// every call, since DOS and the resident programs before it may change them.
text_stream* reopened_log_stream(const char* path) {
    uint16_t handle;
    uint16_t error;
    bool failed;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%si, %%dx\n\t"
        "xorw %%bx, %%bx\n\t"
        "xorw %%cx, %%cx\n\t"
        "movw $0x3D01, %%ax\n\t"
        "int $0x21\n\t"
        "jnc 1f\n\t"
        "cmpw $2, %%ax\n\t"              // only a missing file is created
        "stc\n\t"
        "jne 2f\n\t"
        "movw %%si, %%dx\n\t"
        "xorw %%bx, %%bx\n\t"
        "xorw %%cx, %%cx\n\t"
        "movw $0x3C00, %%ax\n\t"
        "int $0x21\n\t"
        "jc 2f\n"
        "1:\n\t"
        "movw %%ax, %%si\n\t"
        "movw %%ax, %%bx\n\t"
        "xorw %%cx, %%cx\n\t"
        "xorw %%dx, %%dx\n\t"
        "movw $0x4202, %%ax\n\t"
        "int $0x21\n\t"
        "clc\n"
        "2:\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "=S"(handle), "=a"(error), "=@ccc"(failed)
        : "S"(near_offset(path))
        : "ebx", "ecx", "edx", "edi", "memory");
    if (failed) {
        log_stream_open_error = error;
        return nullptr;
    }
    return start_file_stream(handle, true);
}

void close_reopened_log_stream(text_stream* s) {
    uint16_t length = s->length;
    s->length = 0;
    s->in_use = false;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%si, %%bx\n\t"
        "jcxz 1f\n\t"
        "movw $0x4000, %%ax\n\t"
        "int $0x21\n\t"
        "movw %%si, %%bx\n"
        "1:\n\t"
        "xorw %%cx, %%cx\n\t"
        "xorw %%dx, %%dx\n\t"
        "movw $0x3E00, %%ax\n\t"
        "int $0x21\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+c"(length)
        : "S"(s->handle), "d"(near_offset(s->buffer))
        : "eax", "ebx", "edi", "memory", "cc");
}

}  // namespace

// The log file kept open is in assembly (log_file.S), apart from its stream.

void log_stream_set_reopening(bool reopen) { log_reopening = reopen; }

text_stream* log_stream_open(const char* path) {
    if (file_streams[0].in_use) return nullptr;
    if (log_reopening) return reopened_log_stream(path);
    uint16_t handle = kept_log_enter(path);
    if (handle == 0) return nullptr;
    return start_file_stream(handle, true);
}

log_close_result log_stream_close(text_stream* s) {
    if (log_reopening) {
        close_reopened_log_stream(s);
        return log_close_result::written;
    }
    bool written = flush(s);
    s->in_use = false;
    return kept_log_leave(written, s->wrote);
}

bool stream_put(text_stream* s, char c) {
    if (c == '\n' && !put_byte(s, '\r')) return false;
    return put_byte(s, c);
}

// stream_write is in assembly: dos_stream_write.S.

uint16_t file_copy_segment;
uint16_t file_copy_bytes;
bool file_copy_whole;
bool file_copy_tried;

namespace {

// DOS function 49h on the copy's block, kept short: this is resident code.
void give_back_file_copy() {
    uint16_t segment = file_copy_segment;
    file_copy_segment = 0;
    file_copy_tried = false;
    if (segment == 0) return;
    asm volatile("pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\tmovw %%ax, %%es\n\tmovb $0x49, %%ah\n\tint $0x21\n\t"
                 "popw %%es\n\tpopw %%ds\n\tpopl %%ebp"
                 : "+a"(segment)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

}  // namespace

void stream_close(text_stream* s) {
    flush(s);
    close_handle(s->handle);
    s->in_use = false;
    give_back_file_copy();
}

text_stream* standard_output() { return &output_stream; }
text_stream* standard_error() { return &error_stream; }

void flush_all_streams() {
    flush(&output_stream);
    flush(&error_stream);
    for (auto& s : file_streams) {
        if (s.in_use) flush(&s);
    }
}

void close_all_streams() {
    flush(&output_stream);
    flush(&error_stream);
    for (auto& s : file_streams) {
        if (s.in_use) stream_close(&s);
    }
}
