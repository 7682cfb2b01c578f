// The DOS platform: start-up, memory, environment, exit, vectors and DOS flags,
// real-mode memory reads, file probes and the run of a child.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/command_words.h"
#include "platform/platform.h"
#include "platform/text.h"

char* heap_next;
uint32_t heap_limit;

namespace {

char* environment_copy;

// A resize of our block is our own business, never one of the child's calls.
bool resize_call(dos_registers& r) {
    if (plain_int21.segment == 0) return dos_call(r);
    dos_int21_through(&r, plain_int21.offset, plain_int21.segment);
    return (r.flags & carry_flag) == 0;
}

}  // namespace

uint16_t work_block;

uint16_t memory_block_size(uint16_t block) {
    auto control = static_cast<uint16_t>(block - 1);
    return static_cast<uint16_t>(peek_real_byte(control, 3) | peek_real_byte(control, 4) << 8);
}

namespace {

uint16_t code_ran_at[2];  // the segments our code ran from, 0 when unused

uint16_t code_paragraphs() { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(__code_end) / 16); }

}  // namespace

void note_code_ran_at(uint16_t segment) {
    for (uint16_t& at : code_ran_at) {
        if (at == segment) return;
        if (at == 0) {
            at = segment;
            return;
        }
    }
}

void rewrite_code_pages(uint16_t from, uint16_t to) {
    for (uint16_t at : code_ran_at) {
        if (at == 0) continue;
        uint16_t start = at > from ? at : from;
        auto code_end = static_cast<uint16_t>(at + code_paragraphs());
        uint16_t end = code_end < to ? code_end : to;
        if (start < end) dos_copy_paragraphs(start, start, static_cast<uint16_t>(end - start));
    }
}

char dos_word_storage[dos_word_storage_size];
char* dos_words[dos_max_words];

// The block that holds our code and data: the one DOS loaded us into, which starts
// with the PSP, or the work block of the start-up.
uint16_t home_block() { return work_block != 0 ? work_block : dos_psp_segment; }

// Our memory block runs from its start to `data_bytes` into the data segment; the
// heap may grow up to there. DOS answers a request that it cannot meet with the
// largest size it can give, which is then taken; the result is the new size.
uint32_t resize_memory_block(uint32_t data_bytes) {
    uint16_t home = home_block();
    dos_registers r = dos_function(0x4A00);
    r.es = home;
    r.bx = static_cast<uint16_t>(data_segment() - home + (data_bytes + 15) / 16);
    if (!resize_call(r)) {
        r.ax = 0x4A00;
        r.es = home;
        resize_call(r);
    }
    uint32_t kept = (static_cast<uint32_t>(home) + r.bx - data_segment()) * 16;
    heap_limit = kept < data_bytes ? kept : data_bytes;
    return heap_limit;
}

void heap_begin(char* start) { heap_next = start; }

void set_environment_copy(char* copy) { environment_copy = copy; }

// ---- Exit ----------------------------------------------------------------------

void program_exit(uint16_t status) {
    close_all_streams();
    dos_registers r = dos_function(static_cast<uint16_t>(0x4C00 | (status & 0xFF)));
    dos_call(r);
    for (;;) {
    }
}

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

namespace {

[[gnu::always_inline]] inline uint8_t peek(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%bx), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

}  // namespace

uint8_t peek_real_byte(uint16_t segment, uint16_t offset) { return peek(segment, offset); }

bool either_real_byte_set(const far_address& first, const far_address& second) {
    return (peek(first.segment, first.offset) | peek(second.segment, second.offset)) != 0;
}

uint16_t bios_tick_word() {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:0x6C, %0" : "=r"(value) : "r"(static_cast<uint16_t>(0x40)) : "memory");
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

extern "C" far_address dos_sda;  // critical_error.S: the guard keeps the last error there
extern "C" uint8_t last_error_in_sda;

far_address swappable_data_area() {
    dos_registers r = dos_function(0x5D06);
    bool answered = dos_call(r);
    far_address sda{r.si, r.ds};
    // The guard writes there: only where DOS said where it is.
    if (answered && last_error_in_sda != 0) dos_sda = sda;
    return sda;
}

// ---- What a stopped program leaves behind ----------------------------------------

uint8_t bios_video_mode() { return peek_real_byte(0x40, 0x49); }

void set_video_mode(uint8_t mode) {
    uint16_t ax = mode;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

// Ports 43h and 40h of the 8253/8254 (Ralf Brown's Interrupt List, PORT 0040h):
// counter 0, low byte then high byte, mode 3, binary; a count of 0 is 65536.
void reset_timer_rate() {
    asm volatile("pushfw\n\tcli\n\tmovb $0x36, %%al\n\toutb %%al, $0x43\n\txorb %%al, %%al\n\t"
                 "outb %%al, $0x40\n\toutb %%al, $0x40\n\tpopfw"
                 : : : "eax", "cc");
}

// Port 61h: bit 0 gates counter 2 to the speaker, bit 1 drives it.
void silence_speaker() {
    asm volatile("inb $0x61, %%al\n\tandb $0xFC, %%al\n\toutb %%al, $0x61" : : : "eax", "cc");
}

// ---- Signals -----------------------------------------------------------------

void ignore_signal(signal_kind kind) {
    if (kind != signal_kind::interrupt) return;  // nothing raises the other two
    far_address previous = get_vector(0x23);
    dos_set_previous_int23(previous.offset, previous.segment);
    set_vector(0x23, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&dos_int23_handler)), code_segment()});
}

// ---- The resident part ---------------------------------------------------------

extern "C" {
extern char __resident_code_end[];
extern char __resident_data_start[];
// The part only the results of calls need: the last of the resident code and the
// first of the resident data.
extern char __result_code_start[];
extern char __result_data_end[];
// The code of the forms of data and answers: the last of the results' code; and
// their data, the first of the results' data. The file names' and the marks' come
// last and first of those.
extern char __forms_code_start[];
extern char __forms_data_end[];
extern char __names_code_start[];
extern char __names_data_end[];
stack_arguments void dos_move_resident(uint16_t code_target, uint16_t code_bytes, uint16_t data_target,
                                       uint16_t data_from, uint16_t data_bytes);
stack_arguments int32_t dos_memory_call(uint16_t ax, uint16_t bx, uint16_t offset, uint16_t segment);
}

far_address plain_int21;

namespace {

bool resident_moved;
bool result_part_kept = true;
bool forms_code_kept = true;
bool names_code_kept = true;
uint16_t kept_block;  // the block that shrinks to kept_paragraphs before a child, or 0
uint16_t kept_paragraphs;

// Before a child starts, the block that holds what stays of us in conventional
// memory shrinks to it; a program that never moved (the test programs) shrinks its
// own block to the heap's end.
void shrink_before_child() {
    if (!resident_moved) {
        resize_memory_block(reinterpret_cast<uint32_t>(heap_next));
        return;
    }
    if (kept_block == 0) return;
    rewrite_code_pages(static_cast<uint16_t>(kept_block + kept_paragraphs),
                       static_cast<uint16_t>(kept_block + memory_block_size(kept_block)));
    dos_registers r = dos_function(0x4A00);
    r.es = kept_block;
    r.bx = kept_paragraphs;
    resize_call(r);
}

}  // namespace

int32_t plain_memory_call(uint16_t ax, uint16_t bx) {
    return dos_memory_call(ax, bx, plain_int21.offset, plain_int21.segment);
}

memory_strategy current_strategy() { return memory_strategy{plain_memory_call(0x5800), plain_memory_call(0x5802)}; }

void put_back_strategy(const memory_strategy& found) {
    if (found.strategy >= 0) plain_memory_call(0x5801, static_cast<uint16_t>(found.strategy));
    if (found.link >= 0) plain_memory_call(0x5803, static_cast<uint16_t>(found.link & 0xFF));
}

void release_block(uint16_t block) {
    dos_registers r = dos_function(0x4900);
    r.es = block;
    dos_call(r);
}

void make_room_for_configuration() {
    if (heap_limit >= 0x10000 || !move_to_work_block(reinterpret_cast<uint32_t>(heap_next))) return;
    resize_memory_block(0x10000);
}

// The start-up's plan has made every block the move needs and, when the PSP goes
// up too, made the new one current; what is left is the move itself and the blocks
// that we ran in until then.
void move_resident_part() {
    auto code_bytes = static_cast<uint16_t>(
        reinterpret_cast<uint32_t>(!result_part_kept ? __result_code_start
                                   : !forms_code_kept ? __forms_code_start
                                   : !names_code_kept ? __names_code_start
                                                      : __resident_code_end));
    auto data_from = static_cast<uint16_t>(
        reinterpret_cast<uint32_t>(!result_part_kept ? __result_data_end
                                   : !forms_code_kept ? __forms_data_end
                                   : !names_code_kept ? __names_data_end
                                                      : __resident_data_start));
    note_code_ran_at(code_segment());
    residence plan = plan_residence(reinterpret_cast<uint32_t>(heap_next), code_bytes, data_from);
    dos_move_resident(plan.code_target, plan.code_bytes, plan.data_target, plan.data_from, plan.data_bytes);
    heap_limit = reinterpret_cast<uint32_t>(heap_next);
    resident_moved = true;
    kept_block = plan.kept_block;
    kept_paragraphs = plan.kept_paragraphs;
    for (uint16_t block : plan.left_blocks) {
        if (block == 0) continue;
        rewrite_code_pages(block, static_cast<uint16_t>(block + memory_block_size(block)));
        release_block(block);
    }
}

void keep_result_part(bool keep, bool with_forms, bool with_names_and_marks) {
    result_part_kept = keep;
    forms_code_kept = keep && with_forms;
    names_code_kept = forms_code_kept && with_names_and_marks;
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

}  // namespace

int32_t execute_program(const char* path, const char* tail, bool* missing) {
    static char tail_block[128];
    uint16_t n = text_copy_cut(tail_block + 1, tail, 126);
    tail_block[0] = static_cast<char>(n);
    tail_block[n + 1] = '\r';
    exec_parameters parameters{0, near_offset(tail_block), data_segment(), near_offset(blank_fcb),
                               data_segment(), near_offset(blank_fcb), data_segment()};
    flush_all_streams();
    shrink_before_child();
    // The child starts as a plain start would place it: first fit, low memory,
    // no upper memory link; what we found is put back after it.
    memory_strategy found{-1, -1};
    if (resident_moved) {
        found = current_strategy();
        plain_memory_call(0x5803, 0);
        plain_memory_call(0x5801, 0);
    }
    int32_t error = dos_exec(path, &parameters);
    put_back_strategy(found);
    *missing = error == -2 || error == -3;
    if (error != 0) return -1;
    dos_registers r = dos_function(0x4D00);
    dos_call(r);
    return r.ax;
}
