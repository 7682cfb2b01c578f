// The few C library functions that compiled code may call on its own (block
// copies, fills and scans). ES = DS always holds, so the string instructions apply.
#include "platform/platform.h"

#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, size_t n) {
    void* d = destination;
    asm volatile("cld\n\trep movsb" : "+D"(d), "+S"(source), "+c"(n) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t n) {
    char* d = static_cast<char*>(destination);
    const char* s = static_cast<const char*>(source);
    if (d <= s || d >= s + n) return memcpy(destination, source, n);
    char* last_d = d + n - 1;
    const char* last_s = s + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(last_d), "+S"(last_s), "+c"(n) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t n) {
    void* d = destination;
    asm volatile("cld\n\trep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] - y[i];
    }
    return 0;
}

// The scans run as one REPNE SCASB each: the hot paths of the interception scan
// formats, operand texts and held text through these two.
void* memchr(const void* area, int value, size_t n) {
    if (n == 0) return nullptr;
    const char* at = static_cast<const char*>(area);
    bool found;
    asm volatile("cld\n\trepne scasb" : "+D"(at), "+c"(n), "=@ccz"(found) : "a"(value) : "memory");
    return found ? const_cast<char*>(at - 1) : nullptr;
}

size_t strlen(const char* text) {
    const char* end = text;
    size_t left = 0xFFFF;
    asm volatile("cld\n\trepne scasb" : "+D"(end), "+c"(left) : "a"(0) : "memory", "cc");
    return static_cast<size_t>(end - text - 1);
}

}
