// What only the loading of the configuration uses: the heap marks, and the copy
// loop of the scan of a value. Linked with the start-up code that the resident
// part leaves behind.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

heap_mark heap_position() { return reinterpret_cast<uint32_t>(heap_next); }

void heap_give_back(heap_mark mark) { heap_next = reinterpret_cast<char*>(mark); }

// The heap is one run of bytes: the blocks taken since the mark move up as a whole,
// a word at a time from the top down (every block is a whole number of words).
void* heap_take_at(heap_mark mark, uint16_t size, uint16_t* moved_by) {
    char* from = reinterpret_cast<char*>(mark);
    char* end = heap_next;
    if (heap_take(size) == nullptr) return nullptr;
    *moved_by = static_cast<uint16_t>(heap_next - end);
    uint16_t words = static_cast<uint16_t>((end - from) / 2);
    if (words != 0) {
        const char* last = end - 2;
        char* last_to = heap_next - 2;
        asm volatile("std\n\trep movsw\n\tcld" : "+S"(last), "+D"(last_to), "+c"(words) : : "memory");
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
