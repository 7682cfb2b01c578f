// What only the loading of the configuration uses: the heap marks, and the copy
// loop of the scan of a value. Linked with the start-up code that the resident
// part leaves behind.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

heap_mark heap_position() { return reinterpret_cast<uint32_t>(heap_next); }

void heap_give_back(heap_mark mark) { heap_next = reinterpret_cast<char*>(mark); }

// The heap is one run of bytes: the blocks taken since the mark move up as a whole,
// from the top down, a word first when their words are odd in number (every block
// is a whole number of words), then four bytes at a time.
void* heap_take_at(heap_mark mark, uint16_t size, uint16_t* moved_by) {
    char* from = reinterpret_cast<char*>(mark);
    char* end = heap_next;
    if (heap_take(size) == nullptr) return nullptr;
    *moved_by = static_cast<uint16_t>(heap_next - end);
    auto bytes = static_cast<uint16_t>(end - from);
    const char* last = end;
    char* last_to = heap_next;
    if ((bytes & 2) != 0) {
        last -= 2;
        last_to -= 2;
        asm volatile("std\n\tmovsw\n\tcld" : "+S"(last), "+D"(last_to) : : "memory");
        last += 2;
        last_to += 2;
    }
    uint16_t quads = static_cast<uint16_t>(bytes / 4);
    if (quads != 0) {
        last -= 4;
        last_to -= 4;
        asm volatile("std\n\trep movsl\n\tcld" : "+S"(last), "+D"(last_to), "+c"(quads) : : "memory");
    }
    return from;
}

char* heap_scratch(uint16_t size) {
    return reinterpret_cast<uint32_t>(heap_next) + size <= heap_limit ? heap_next : nullptr;
}

// LODSB, XLATB, STOSB: the byte, what it maps to, stored; on while that is not 0.
uint16_t copy_kept_bytes(char* to, const char* from, const char* kept) {
    const char* start = from;
    asm volatile("cld\n"
                 "1:\tlodsb\n\t"
                 "xlatb\n\t"
                 "stosb\n\t"
                 "testb %%al, %%al\n\t"
                 "jnz 1b"
                 : "+S"(from), "+D"(to)
                 : "b"(kept)
                 : "ax", "cc", "memory");
    return static_cast<uint16_t>(from - start - 1);
}
