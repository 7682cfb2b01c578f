// Reading a text-mode stream: CR LF comes in as LF, and Ctrl-Z ends the file. Only
// the start-up reads (the profile), so this is start-up code, left behind when the
// monitor moves its resident part.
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

bool stream_rewind(text_stream* s) {
    if (!flush(s)) return false;
    s->length = 0;
    s->position = 0;
    s->at_end = false;
    uint16_t ignored;
    return handle_call(0x4200, s->handle, 0, 0, &ignored);
}

