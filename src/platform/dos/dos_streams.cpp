// Text-mode streams over DOS handles: LF goes out as CR LF; on reading, CR LF
// comes in as LF and Ctrl-Z ends the file. A fixed pool, no heap.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t file_buffer_size = 256;
constexpr uint16_t standard_buffer_size = 64;
constexpr int file_stream_count = 2;  // the profile, then the log file: never both at once

}  // namespace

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
};

namespace {

char standard_output_buffer[standard_buffer_size];
char standard_error_buffer[standard_buffer_size];
char file_buffers[file_stream_count][file_buffer_size];

text_stream output_stream{1, true, true, false, false, 0, 0, standard_buffer_size, standard_output_buffer};
text_stream error_stream{2, true, true, false, false, 0, 0, standard_buffer_size, standard_error_buffer};
text_stream file_streams[file_stream_count];

uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

bool flush(text_stream* s) {
    if (!s->writing || s->length == 0) return !s->failed;
    dos_registers r = dos_function(0x4000);
    r.bx = s->handle;
    r.cx = s->length;
    r.dx = near_offset(s->buffer);
    bool written = dos_call(r) && r.ax == s->length;
    s->length = 0;
    if (!written) s->failed = true;
    return written;
}

bool refill(text_stream* s) {
    if (s->at_end) return false;
    dos_registers r = dos_function(0x3F00);
    r.bx = s->handle;
    r.cx = s->capacity;
    r.dx = near_offset(s->buffer);
    if (!dos_call(r) || r.ax == 0) {
        s->at_end = true;
        return false;
    }
    s->length = r.ax;
    s->position = 0;
    return true;
}

int next_byte(text_stream* s) {
    if (s->position >= s->length && !refill(s)) return -1;
    return static_cast<uint8_t>(s->buffer[s->position++]);
}

int peek_byte(text_stream* s) {
    if (s->position >= s->length && !refill(s)) return -1;
    return static_cast<uint8_t>(s->buffer[s->position]);
}

bool put_byte(text_stream* s, char c) {
    if (s->failed) return false;
    if (s->length == s->capacity && !flush(s)) return false;
    s->buffer[s->length++] = c;
    return true;
}

bool open_handle(const char* path, open_mode mode, uint16_t* handle) {
    dos_registers r = dos_function(mode == open_mode::read ? 0x3D00 : mode == open_mode::write ? 0x3C00 : 0x3D01);
    r.dx = near_offset(path);
    r.cx = 0;
    bool opened = dos_call(r);
    if (!opened && mode == open_mode::append && r.ax == 2) {
        r = dos_function(0x3C00);
        r.dx = near_offset(path);
        r.cx = 0;
        opened = dos_call(r);
    }
    if (!opened) return false;
    *handle = r.ax;
    if (mode == open_mode::append) {
        dos_registers seek = dos_function(0x4202);
        seek.bx = *handle;
        seek.cx = 0;
        seek.dx = 0;
        dos_call(seek);
    }
    return true;
}

void close_handle(uint16_t handle) {
    dos_registers r = dos_function(0x3E00);
    r.bx = handle;
    dos_call(r);
}

}  // namespace

text_stream* stream_open(const char* path, open_mode mode) {
    text_stream* s = nullptr;
    for (int i = 0; i < file_stream_count && s == nullptr; ++i) {
        if (!file_streams[i].in_use) s = &file_streams[i];
    }
    if (s == nullptr) return nullptr;
    uint16_t handle;
    if (!open_handle(path, mode, &handle)) return nullptr;
    *s = text_stream{handle, true, mode != open_mode::read, false, false, 0, 0, file_buffer_size,
                     file_buffers[s - file_streams]};
    return s;
}

int stream_get(text_stream* s) {
    int c = next_byte(s);
    if (c == 0x1A) {
        s->at_end = true;
        s->position = s->length;
        return -1;
    }
    if (c == '\r' && peek_byte(s) == '\n') return next_byte(s);
    return c;
}

bool stream_put(text_stream* s, char c) {
    if (c == '\n' && !put_byte(s, '\r')) return false;
    return put_byte(s, c);
}

// Runs without a line feed go into the buffer in one copy each.
bool stream_write(text_stream* s, const char* text, uint16_t length) {
    while (length > 0) {
        if (*text == '\n' || s->length == s->capacity) {
            if (!stream_put(s, *text)) return false;
            ++text;
            --length;
            continue;
        }
        if (s->failed) return false;
        uint16_t run = static_cast<uint16_t>(s->capacity - s->length);
        if (run > length) run = length;
        const char* line_feed = static_cast<const char*>(__builtin_memchr(text, '\n', run));
        if (line_feed != nullptr) run = static_cast<uint16_t>(line_feed - text);
        __builtin_memcpy(s->buffer + s->length, text, run);
        s->length = static_cast<uint16_t>(s->length + run);
        text += run;
        length = static_cast<uint16_t>(length - run);
    }
    return true;
}

bool stream_rewind(text_stream* s) {
    if (!flush(s)) return false;
    dos_registers r = dos_function(0x4200);
    r.bx = s->handle;
    r.cx = 0;
    r.dx = 0;
    s->length = 0;
    s->position = 0;
    s->at_end = false;
    return dos_call(r);
}

void stream_close(text_stream* s) {
    flush(s);
    close_handle(s->handle);
    s->in_use = false;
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
