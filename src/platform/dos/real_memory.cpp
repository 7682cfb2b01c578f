// Runs of real-mode memory read with string instructions, for the operands that
// copy a whole area at interrupt time. Each run stays within one 64 KB offset
// range; an area that crosses its end goes on at offset 0 of segment + 1000h.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

namespace {

// How many of `count` bytes from `offset` lie before the offset range ends.
uint16_t bytes_before_wrap(uint16_t offset, uint16_t count) {
    uint32_t left = 0x10000u - offset;
    return count < left ? count : static_cast<uint16_t>(left);
}

// ES = DS holds around every asm statement; FS is free for the foreign segment.
void copy_run(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t to = near_offset(destination);
    asm volatile("movw %3, %%fs\n\trep movsb %%fs:(%%si), %%es:(%%di)"
                 : "+D"(to), "+S"(offset), "+c"(count)
                 : "r"(segment)
                 : "memory");
}

// Bytes before the first NUL of the run, or `count` when it holds none.
uint16_t text_run_length(uint16_t segment, uint16_t offset, uint16_t count) {
    if (count == 0) return 0;
    uint16_t at = offset;
    uint16_t left = count;
    bool found;
    asm volatile("pushw %%es\n\tmovw %4, %%es\n\trepne scasb\n\tpopw %%es"
                 : "+D"(at), "+c"(left), "=@ccz"(found)
                 : "a"(static_cast<uint16_t>(0)), "r"(segment)
                 : "memory");
    return found ? static_cast<uint16_t>(at - offset - 1) : count;
}

}  // namespace

void read_real_bytes(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t first = bytes_before_wrap(offset, count);
    copy_run(destination, segment, offset, first);
    if (first < count) copy_run(destination + first, static_cast<uint16_t>(segment + 0x1000), 0, count - first);
}

uint16_t read_real_text(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t limit) {
    uint16_t first = bytes_before_wrap(offset, limit);
    uint16_t length = text_run_length(segment, offset, first);
    copy_run(destination, segment, offset, length);
    if (length < first || first == limit) return length;
    uint16_t next = static_cast<uint16_t>(segment + 0x1000);
    uint16_t rest = text_run_length(next, 0, static_cast<uint16_t>(limit - first));
    copy_run(destination + first, next, 0, rest);
    return static_cast<uint16_t>(first + rest);
}
