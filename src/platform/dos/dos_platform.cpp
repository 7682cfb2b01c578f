// The DOS platform: start-up, memory, environment, exit, vectors and DOS flags,
// real-mode memory reads, file probes and the run of a child.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/command_words.h"
#include "platform/platform.h"
#include "platform/text.h"

extern "C" char __heap_start[];

namespace {

constexpr int max_words = 64;

char tail_text[128];
char word_storage[130];
char* words[max_words];

char* heap_next;
uint32_t heap_limit;  // offset one past the last usable heap byte (up to 10000h)

char* environment_copy;
char no_program_path[1];
char* program_path = no_program_path;

bool dos_version_3_or_later() {
    dos_registers r = dos_function(0x3000);
    dos_call(r);
    return (r.ax & 0xFF) >= 3;
}

// Our memory block runs from the PSP to `data_bytes` into the data segment; the
// heap may grow up to there.
void resize_memory_block(uint32_t data_bytes) {
    heap_limit = data_bytes;
    dos_registers r = dos_function(0x4A00);
    r.es = dos_psp_segment;
    r.bx = static_cast<uint16_t>(data_segment() - dos_psp_segment + (data_bytes + 15) / 16);
    dos_call(r);
}

// DOS gave us the largest free block; keep what a 64 KB data segment can use.
void size_memory_block() {
    uint16_t psp = dos_psp_segment;
    uint16_t top = static_cast<uint16_t>(peek_real_byte(psp, 2) | peek_real_byte(psp, 3) << 8);
    uint32_t available = static_cast<uint32_t>(top - data_segment()) * 16;
    heap_next = __heap_start;
    resize_memory_block(available < 0x10000 ? available : 0x10000);
}

// The child gets everything above the end of our heap.
void shrink_memory_block_to_heap() { resize_memory_block(reinterpret_cast<uint32_t>(heap_next)); }

// The environment lives in its own segment; copy it, and the program path that
// DOS 3 puts after it, into our heap so that the rest of the program can use
// near texts.
void copy_environment() {
    uint16_t segment = static_cast<uint16_t>(peek_real_byte(dos_psp_segment, 0x2C) |
                                             peek_real_byte(dos_psp_segment, 0x2D) << 8);
    if (segment == 0) return;
    uint16_t n = 0;  // the NUL that ends the variables
    while (n < 0x7FFF && !(peek_real_byte(segment, n) == 0 && (n == 0 || peek_real_byte(segment, n - 1) == 0))) ++n;
    uint16_t size = static_cast<uint16_t>(n + 1);
    bool with_path = dos_version_3_or_later();
    if (with_path) {
        size = static_cast<uint16_t>(size + 2);  // the word count before the path
        while (size < 0x7FFF && peek_real_byte(segment, size) != 0) ++size;
        ++size;
    }
    char* copy = static_cast<char*>(heap_take(size));
    if (copy == nullptr) return;
    for (uint16_t i = 0; i < size; ++i) copy[i] = static_cast<char>(peek_real_byte(segment, i));
    environment_copy = copy;
    if (with_path) program_path = copy + n + 3;
}

void read_command_tail() {
    uint16_t count = peek_real_byte(dos_psp_segment, 0x80);
    if (count > 126) count = 126;
    uint16_t n = 0;
    for (; n < count; ++n) {
        char c = static_cast<char>(peek_real_byte(dos_psp_segment, static_cast<uint16_t>(0x81 + n)));
        if (c == '\r') break;
        tail_text[n] = c;
    }
    tail_text[n] = '\0';
}

}  // namespace

// ---- Start-up and exit -------------------------------------------------------

extern "C" [[noreturn]] void dos_start() {
    size_memory_block();
    copy_environment();
    read_command_tail();
    words[0] = program_path;
    int argc = split_command_tail(tail_text, word_storage, words, max_words);
    program_exit(static_cast<uint16_t>(program_main(argc, words)));
}

void program_exit(uint16_t status) {
    close_all_streams();
    dos_registers r = dos_function(static_cast<uint16_t>(0x4C00 | (status & 0xFF)));
    dos_call(r);
    for (;;) {
    }
}

const char* dos_command_tail() { return tail_text; }

dos_registers dos_function(uint16_t ax) {
    dos_registers r{};
    r.ax = ax;
    r.ds = data_segment();
    r.es = data_segment();
    return r;
}

bool dos_call(dos_registers& r) {
    dos_int21(&r);
    return (r.flags & carry_flag) == 0;
}

uint16_t data_segment() {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

uint16_t code_segment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// ---- Heap and environment ----------------------------------------------------

void* heap_take(uint16_t size) {
    uint32_t at = reinterpret_cast<uint32_t>(heap_next);
    uint32_t rounded = (static_cast<uint32_t>(size) + 1) & ~1u;
    if (at + rounded > heap_limit) return nullptr;
    heap_next += rounded;
    return reinterpret_cast<void*>(at);
}

const char* environment_value(const char* name) {
    if (environment_copy == nullptr) return nullptr;
    const char* entry = environment_copy;
    while (*entry != '\0') {
        const char* a = entry;
        const char* b = name;
        while (*b != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        if (*b == '\0' && *a == '=') return a + 1;
        entry += text_length(entry) + 1;
    }
    return nullptr;
}

// ---- Real-mode memory, vectors, DOS flags -------------------------------------

uint8_t peek_real_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%bx), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

uint8_t read_real_byte(uint16_t segment, uint16_t offset, uint16_t index) {
    uint16_t at = static_cast<uint16_t>(offset + index);
    if (at < offset) segment = static_cast<uint16_t>(segment + 0x1000);
    return peek_real_byte(segment, at);
}

far_address get_vector(uint8_t number) {
    dos_registers r = dos_function(static_cast<uint16_t>(0x3500 | number));
    dos_call(r);
    return far_address{r.bx, r.es};
}

void set_vector(uint8_t number, far_address handler) {
    dos_registers r = dos_function(static_cast<uint16_t>(0x2500 | number));
    r.ds = handler.segment;
    r.dx = handler.offset;
    dos_call(r);
}

far_address indos_flag_address() {
    dos_registers r = dos_function(0x3400);
    dos_call(r);
    return far_address{r.bx, r.es};
}

far_address swappable_data_area() {
    dos_registers r = dos_function(0x5D06);
    dos_call(r);
    return far_address{r.si, r.ds};
}

// ---- Signals -----------------------------------------------------------------

void ignore_signal(signal_kind kind) {
    if (kind != signal_kind::interrupt) return;  // nothing raises the other two
    far_address previous = get_vector(0x23);
    dos_set_previous_int23(previous.offset, previous.segment);
    set_vector(0x23, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&dos_int23_handler)), code_segment()});
}

// ---- Files and children --------------------------------------------------------

probe_result probe_file(const char* path) {
    dos_registers r = dos_function(0x4300);
    r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(path));
    if (dos_call(r)) return (r.cx & 0x18) == 0 ? probe_result::exists : probe_result::missing;
    return r.ax == 2 || r.ax == 3 ? probe_result::missing : probe_result::failed;
}

namespace {

struct exec_parameters {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

// What a child without file-name parameters finds at PSP 5Ch and 6Ch.
constexpr char blank_fcb[20] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

}  // namespace

int32_t execute_program(const char* path, const char* tail, bool* missing) {
    static char tail_block[128];
    uint16_t n = text_copy_cut(tail_block + 1, tail, 126);
    tail_block[0] = static_cast<char>(n);
    tail_block[n + 1] = '\r';
    exec_parameters parameters{0, near_offset(tail_block), data_segment(), near_offset(blank_fcb),
                               data_segment(), near_offset(blank_fcb), data_segment()};
    flush_all_streams();
    shrink_memory_block_to_heap();
    int32_t error = dos_exec(path, &parameters);
    *missing = error == -2 || error == -3;
    if (error != 0) return -1;
    dos_registers r = dos_function(0x4D00);
    dos_call(r);
    return r.ax;
}
