// Reading a stream: stream_get as text (CR LF comes in as LF, and Ctrl-Z ends the
// file), stream_read_at as the bytes are. Only the start-up reads (the profile), so
// this is start-up code, left behind when the monitor moves its resident part.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"

namespace {

bool refill(text_stream* s) {
    if (s->at_end) return false;
    uint16_t read_bytes;
    if (!handle_call(0x3F00, s->handle, s->capacity, near_offset(s->buffer), &read_bytes) || read_bytes == 0) {
        s->at_end = true;
        return false;
    }
    s->length = read_bytes;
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

}  // namespace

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

namespace {

constexpr uint16_t copy_limit = 0xFFF0;  // the most one block addressed from offset 0 holds

uint16_t file_read(uint16_t handle, uint32_t position, uint16_t segment, uint16_t offset, uint16_t count) {
    dos_registers r = dos_function(0x4200);
    r.bx = handle;
    r.cx = static_cast<uint16_t>(position >> 16);
    r.dx = static_cast<uint16_t>(position);
    if (!dos_call(r)) return 0;
    r = dos_function(0x3F00);
    r.bx = handle;
    r.cx = count;
    r.dx = offset;
    r.ds = segment;
    return dos_call(r) ? r.ax : 0;
}

// One read of the whole file into a block of its own: DOS reads a large run far
// more cheaply than many small pieces. Nothing is taken when DOS has no room.
void take_file_copy(text_stream* s) {
    file_copy_tried = true;
    dos_registers r = dos_function(0x4202);
    r.bx = s->handle;
    if (!dos_call(r)) return;
    uint32_t size = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    if (size == 0) return;
    auto bytes = static_cast<uint16_t>(size < copy_limit ? size : copy_limit);
    r = dos_function(0x4800);
    r.bx = static_cast<uint16_t>((bytes + 15u) / 16u);
    if (!dos_call(r)) return;
    file_copy_segment = r.ax;
    file_copy_bytes = file_read(s->handle, 0, file_copy_segment, 0, bytes);
    file_copy_whole = file_copy_bytes == size;
}

// Four bytes at a time, then the rest: the reader's blocks come from here.
void copy_from_file_copy(char* destination, uint16_t offset, uint16_t count) {
    uint16_t to = near_offset(destination);
    uint16_t words = count / 4;
    uint16_t rest = count % 4;
    asm volatile(
        "cld\n\t"
        "movw %4, %%fs\n\t"
        "rep movsl %%fs:(%%si), %%es:(%%di)\n\t"
        "movw %3, %%cx\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)"
        : "+D"(to), "+S"(offset), "+c"(words)
        : "r"(rest), "r"(file_copy_segment)
        : "memory");
}

}  // namespace

uint16_t stream_read_at(text_stream* s, uint32_t position, char* destination, uint16_t count) {
    if (!file_copy_tried) take_file_copy(s);
    if (file_copy_segment != 0 && (file_copy_whole || position + count <= file_copy_bytes)) {
        uint16_t n = position < file_copy_bytes ? static_cast<uint16_t>(file_copy_bytes - position) : 0;
        if (n > count) n = count;
        copy_from_file_copy(destination, static_cast<uint16_t>(position), n);
        return n;
    }
    return file_read(s->handle, position, data_segment(), near_offset(destination), count);
}
