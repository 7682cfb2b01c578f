// A child for the interception tests. It makes software interrupts with exact
// register values and checks what came back. Its words say what to do:
//   sweep        INT 60h (TSR60.COM resident) over a sweep of register values;
//                checks what the handler saw, what came back, FS and GS, the high
//                halves of the 32-bit registers, and how much stack below SP the
//                call used
//   through      (before sweep) the monitor passes the calls on with a call: the
//                handler's SP is 6 bytes lower, and its return address is the
//                monitor's, so IP and CS are not compared
//   stack        INT 60h with SI and DI on texts in our stack and DS elsewhere;
//                prints SS and the SP at the INT
//   mem          INT 66h calls with DS:SI, ES:DI, DS:DX and CS:BX on known bytes,
//                one area crossing the end of a segment's 64 KB
//   int NN AAAA  INT NN (60, 66 or 21) with AX = AAAA (hex), the rest 0; for 60
//                prints how often the resident handler was reached
//   move60       points INT 60h at INT 66h's handler and leaves it so
//   exit N       ends with exit code N once the other words are done
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"
#include "../common/interception_values.h"

#include <cstddef>

// Registers in and out of one interrupt call. The assembly below reads it by offset.
struct call_block {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es, fs, gs, flags;
    uint16_t unused_1;
    uint32_t out_eax, out_ebx, out_ecx, out_edx, out_esi, out_edi, out_ebp;
    uint16_t out_ds, out_es, out_fs, out_gs, out_flags;
    uint16_t sp_at_int;   // SP at the INT instruction
    uint16_t stack_used;  // bytes below that SP found changed after the call
    uint8_t fill;         // the byte the 256 bytes below SP are filled with first
    uint8_t unused_2;
};
static_assert(offsetof(call_block, ebx) == 4);
static_assert(offsetof(call_block, ebp) == 24);
static_assert(offsetof(call_block, ds) == 28);
static_assert(offsetof(call_block, flags) == 36);
static_assert(offsetof(call_block, out_eax) == 40);
static_assert(offsetof(call_block, out_ebx) == 44);
static_assert(offsetof(call_block, out_ebp) == 64);
static_assert(offsetof(call_block, out_ds) == 68);
static_assert(offsetof(call_block, out_flags) == 76);
static_assert(offsetof(call_block, sp_at_int) == 78);
static_assert(offsetof(call_block, stack_used) == 80);
static_assert(offsetof(call_block, fill) == 82);

// call_int_N: fills the 256 bytes below SP, loads every register from the block
// (flags with interrupts off), makes the INT, stores every register back, and
// counts the changed bytes below the old SP before interrupts come back on. Between
// the fill and the count nothing but the INT itself touches the stack below SP
// (the flags load and store use only the top word that the INT overwrites anyway).
asm(".section .text\n"
    ".macro interrupt_call n\n"
    ".globl call_int_\\n\n"
    "call_int_\\n:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushw %ds\n"
    "    pushw %es\n"
    "    pushw %fs\n"
    "    pushw %gs\n"
    "    movw 28(%esp), %bx\n"
    "    movw %bx, %cs:call_block_offset\n"
    "    cld\n"
    "    movw %ds, %ax\n"
    "    movw %ax, %es\n"
    "    movw %sp, %di\n"
    "    subw $256, %di\n"
    "    movw $256, %cx\n"
    "    movb 82(%bx), %al\n"
    "    rep stosb\n"
    "    movw %sp, 78(%bx)\n"
    "    pushw 36(%bx)\n"
    "    popfw\n"
    "    movl 0(%bx), %eax\n"
    "    movl 8(%bx), %ecx\n"
    "    movl 12(%bx), %edx\n"
    "    movl 16(%bx), %esi\n"
    "    movl 20(%bx), %edi\n"
    "    movl 24(%bx), %ebp\n"
    "    movw 30(%bx), %es\n"
    "    movw 32(%bx), %fs\n"
    "    movw 34(%bx), %gs\n"
    "    movw %ss:28(%bx), %ds\n"
    "    movl %ss:4(%bx), %ebx\n"
    "    int $\\n\n"
    ".globl int_return_\\n\n"
    "int_return_\\n:\n"
    "    movw %ds, %cs:call_result_ds\n"
    "    movl %ebx, %cs:call_result_ebx\n"
    "    pushfw\n"
    "    popw %cs:call_result_flags\n"
    "    jmp interrupt_call_tail\n"
    ".endm\n"
    "    interrupt_call 0x60\n"
    "    interrupt_call 0x66\n"
    "    interrupt_call 0x21\n"
    "interrupt_call_tail:\n"
    "    movw %ss, %bx\n"
    "    movw %bx, %ds\n"
    "    movw %cs:call_block_offset, %bx\n"
    "    movl %eax, 40(%bx)\n"
    "    movl %ecx, 48(%bx)\n"
    "    movl %edx, 52(%bx)\n"
    "    movl %esi, 56(%bx)\n"
    "    movl %edi, 60(%bx)\n"
    "    movl %ebp, 64(%bx)\n"
    "    movw %es, 70(%bx)\n"
    "    movw %fs, 72(%bx)\n"
    "    movw %gs, 74(%bx)\n"
    "    movl %cs:call_result_ebx, %eax\n"
    "    movl %eax, 44(%bx)\n"
    "    movw %cs:call_result_ds, %ax\n"
    "    movw %ax, 68(%bx)\n"
    "    movw %cs:call_result_flags, %ax\n"
    "    movw %ax, 76(%bx)\n"
    "    cld\n"
    "    movw 78(%bx), %si\n"
    "    movw %si, %di\n"
    "    subw $256, %di\n"
    "    movb 82(%bx), %al\n"
    "1:  cmpw %si, %di\n"
    "    jae 2f\n"
    "    cmpb %al, (%di)\n"
    "    jne 2f\n"
    "    incw %di\n"
    "    jmp 1b\n"
    "2:  subw %di, %si\n"
    "    movw %si, 80(%bx)\n"
    "    sti\n"
    "    popw %gs\n"
    "    popw %fs\n"
    "    popw %es\n"
    "    popw %ds\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    retl\n"
    "call_block_offset: .word 0\n"
    "call_result_ds: .word 0\n"
    "call_result_flags: .word 0\n"
    "call_result_ebx: .long 0\n"
    "code_text: .asciz \"text in the code segment\"\n");

extern "C" {
stack_arguments void call_int_0x60(call_block* block);
stack_arguments void call_int_0x66(call_block* block);
stack_arguments void call_int_0x21(call_block* block);
void int_return_0x60();
void code_text();
}

namespace {

text_stream* out() { return standard_output(); }

uint16_t code_offset(void (*f)()) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(f)); }
uint16_t low(uint32_t value) { return static_cast<uint16_t>(value); }
uint16_t high(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
uint32_t with_high(uint16_t high_half, uint16_t low_half) {
    return static_cast<uint32_t>(high_half) << 16 | low_half;
}

void poke_real_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %0, %%fs\n\tmovb %1, %%fs:(%%bx)" ::"r"(segment), "q"(value), "b"(offset) : "memory");
}

uint16_t peek_real_word(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(peek_real_byte(segment, offset) |
                                 peek_real_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// Texts for numbers; each call uses the next of four buffers, so that one message
// can hold several.
char number_buffers[4][12];
int next_number_buffer;

char* number_buffer() {
    char* b = number_buffers[next_number_buffer];
    next_number_buffer = (next_number_buffer + 1) % 4;
    return b;
}

const char* hex4(uint16_t value) {
    const char digits[] = "0123456789ABCDEF";
    char* b = number_buffer();
    for (int i = 0; i < 4; ++i) b[i] = digits[(value >> (12 - 4 * i)) & 15];
    b[4] = '\0';
    return b;
}

const char* decimal(uint32_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char* b = number_buffer();
    int i = 0;
    while (n > 0) b[i++] = digits[--n];
    b[i] = '\0';
    return b;
}

// ---- The resident handler's record (TSR60.COM) --------------------------------

struct handler_record {
    uint16_t count, ax, bx, cx, dx, si, di, bp, ds, es, ss, sp, ip, cs, flags, fs, gs;
};

far_address record_address() {
    return far_address{peek_real_word(0x40, 0xF0), peek_real_word(0x40, 0xF2)};
}

bool handler_present() {
    far_address at = record_address();
    const char signature[] = "RG60";
    for (uint16_t i = 0; i < 4; ++i) {
        if (peek_real_byte(at.segment, static_cast<uint16_t>(at.offset + i)) != signature[i]) return false;
    }
    return true;
}

handler_record read_record() {
    far_address at = record_address();
    uint16_t words[17];
    for (uint16_t i = 0; i < 17; ++i) words[i] = peek_real_word(at.segment, static_cast<uint16_t>(at.offset + 4 + 2 * i));
    return handler_record{words[0], words[1], words[2],  words[3],  words[4],  words[5],  words[6],  words[7], words[8],
                          words[9], words[10], words[11], words[12], words[13], words[14], words[15], words[16]};
}

// ---- Checks ---------------------------------------------------------------------

struct check_group {
    const char* name;
    uint32_t checks;
    uint32_t failures;
    char first[96];
};

void check(check_group& group, int call, const char* what, uint16_t got, uint16_t expected) {
    ++group.checks;
    if (got == expected) return;
    if (group.failures++ != 0) return;
    // "call N: what is XXXX, expected YYYY"
    char* p = group.first;
    auto put = [&p, &group](const char* text) {
        while (*text != '\0' && p < group.first + sizeof group.first - 1) *p++ = *text++;
        *p = '\0';
    };
    put("call ");
    put(decimal(static_cast<uint32_t>(call)));
    put(": ");
    put(what);
    put(" is ");
    put(hex4(got));
    put(", expected ");
    put(hex4(expected));
}

void report(const check_group& group) {
    if (group.failures == 0) {
        write_message(out(), "%s: all %s checks passed\n", group.name, decimal(group.checks));
    } else {
        write_message(out(), "%s: %s of %s checks failed, first: ", group.name, decimal(group.failures),
                      decimal(group.checks));
        write_message(out(), "%s\n", group.first);
    }
}

// ---- The sweep ------------------------------------------------------------------
// The same values are computed by the end-to-end test for the log it expects.

constexpr uint16_t flags_compared = 0x0FD5;  // CF PF AF ZF SF TF IF DF OF




char sweep_text[24];

void fill_sweep_text(int call) {
    text_copy_cut(sweep_text, "sweep text ", 11);
    text_copy_cut(sweep_text + 11, decimal(static_cast<uint32_t>(call)), 8);
}

call_block sweep_block(int call) {
    call_block b{};
    uint16_t ax = sweep_word(call, 0);
    if ((ax >> 8) == 0x7E) ax ^= 0x0100;
    uint16_t ds = sweep_word(call, 7);
    uint16_t si = sweep_word(call, 4);
    if (is_text_call(call)) {
        fill_sweep_text(call);
        ax = static_cast<uint16_t>(0x7E00 | (call & 0xFF));
        ds = data_segment();
        si = near_offset(sweep_text);
    }
    b.eax = with_high(sweep_word(call, 11), ax);
    b.ebx = with_high(sweep_word(call, 12), sweep_word(call, 1));
    b.ecx = with_high(sweep_word(call, 13), sweep_word(call, 2));
    b.edx = with_high(sweep_word(call, 14), sweep_word(call, 3));
    b.esi = with_high(sweep_word(call, 15), si);
    b.edi = with_high(sweep_word(call, 16), sweep_word(call, 5));
    b.ebp = with_high(sweep_word(call, 17), sweep_word(call, 6));
    b.ds = ds;
    b.es = sweep_word(call, 8);
    b.fs = sweep_word(call, 9);
    b.gs = sweep_word(call, 10);
    b.flags = sweep_flags(call);
    b.fill = (call & 1) != 0 ? 0x5A : 0xA5;
    return b;
}

// Set by "through": the handler finds the monitor's 6-byte frame below the caller's.
bool called_through = false;
constexpr uint16_t through_frame_bytes = 6;

void check_handler_view(check_group& g, int call, const call_block& b, const handler_record& before,
                        const handler_record& seen) {
    check(g, call, "calls of the handler", seen.count, static_cast<uint16_t>(before.count + 1));
    check(g, call, "handler's ax", seen.ax, low(b.eax));
    check(g, call, "handler's bx", seen.bx, low(b.ebx));
    check(g, call, "handler's cx", seen.cx, low(b.ecx));
    check(g, call, "handler's dx", seen.dx, low(b.edx));
    check(g, call, "handler's si", seen.si, low(b.esi));
    check(g, call, "handler's di", seen.di, low(b.edi));
    check(g, call, "handler's bp", seen.bp, low(b.ebp));
    check(g, call, "handler's ds", seen.ds, b.ds);
    check(g, call, "handler's es", seen.es, b.es);
    check(g, call, "handler's ss", seen.ss, data_segment());
    uint16_t extra = called_through ? through_frame_bytes : 0;
    check(g, call, "handler's sp", seen.sp, static_cast<uint16_t>(b.sp_at_int - 6 - extra));
    if (!called_through) {
        check(g, call, "handler's return ip", seen.ip, code_offset(&int_return_0x60));
        check(g, call, "handler's return cs", seen.cs, code_segment());
    }
    check(g, call, "handler's flags image", seen.flags & flags_compared, b.flags & flags_compared);
}

void check_results(check_group& g, int call, const call_block& b) {
    uint16_t ax = low(b.eax), bx = low(b.ebx), cx = low(b.ecx), dx = low(b.edx);
    uint16_t si = low(b.esi), di = low(b.edi), bp = low(b.ebp);
    check(g, call, "returned ax", low(b.out_eax), static_cast<uint16_t>(~ax));
    check(g, call, "returned bx", low(b.out_ebx), static_cast<uint16_t>(bx + 0x1234));
    check(g, call, "returned cx", low(b.out_ecx), static_cast<uint16_t>(cx ^ dx));
    check(g, call, "returned dx", low(b.out_edx), si);
    check(g, call, "returned si", low(b.out_esi), di);
    check(g, call, "returned di", low(b.out_edi), bp);
    check(g, call, "returned bp", low(b.out_ebp), ax);
    check(g, call, "returned ds", b.out_ds, b.es);
    check(g, call, "returned es", b.out_es, b.ds);
    uint16_t flags = static_cast<uint16_t>((b.flags & ~carry_flag) | (ax & 1));
    check(g, call, "returned flags", b.out_flags & flags_compared, flags & flags_compared);
}

void check_fs_gs(check_group& g, int call, const call_block& b, const handler_record& seen) {
    check(g, call, "handler's fs", seen.fs, b.fs);
    check(g, call, "handler's gs", seen.gs, b.gs);
    check(g, call, "returned fs", b.out_fs, b.fs);
    check(g, call, "returned gs", b.out_gs, b.gs);
}

void check_high_halves(check_group& g, int call, const call_block& b) {
    check(g, call, "high half of eax", high(b.out_eax), high(b.eax));
    check(g, call, "high half of ebx", high(b.out_ebx), high(b.ebx));
    check(g, call, "high half of ecx", high(b.out_ecx), high(b.ecx));
    check(g, call, "high half of edx", high(b.out_edx), high(b.edx));
    check(g, call, "high half of esi", high(b.out_esi), high(b.esi));
    check(g, call, "high half of edi", high(b.out_edi), high(b.edi));
    check(g, call, "high half of ebp", high(b.out_ebp), high(b.ebp));
}

int sweep() {
    check_group registers{"registers", 0, 0, ""};
    check_group segments{"fs and gs", 0, 0, ""};
    check_group halves{"high halves", 0, 0, ""};
    uint16_t stack_used = 0;
    for (int call = 0; call < sweep_calls; ++call) {
        call_block b = sweep_block(call);
        handler_record before = read_record();
        call_int_0x60(&b);
        handler_record seen = read_record();
        check_handler_view(registers, call, b, before, seen);
        check_results(registers, call, b);
        check_fs_gs(segments, call, b, seen);
        check_high_halves(halves, call, b);
        if (b.stack_used > stack_used) stack_used = b.stack_used;
    }
    report(registers);
    report(segments);
    report(halves);
    write_message(out(), "stack below SP: %s bytes\n", decimal(stack_used));
    return 0;
}

// ---- SS-based operands ---------------------------------------------------------

int stack_operands() {
    volatile char first[16];
    volatile char second[16];
    text_copy_cut(const_cast<char*>(first), "on the stack", 15);
    text_copy_cut(const_cast<char*>(second), "second text", 15);
    call_block b{};
    b.eax = 0x5300;
    b.esi = near_offset(const_cast<char*>(first));
    b.edi = near_offset(const_cast<char*>(second));
    b.ds = 0x0040;
    b.flags = 0x0002;
    b.fill = 0xA5;
    handler_record before = read_record();
    call_int_0x60(&b);
    handler_record seen = read_record();
    write_message(out(), "ss=%s sp=%s\n", hex4(data_segment()), hex4(b.sp_at_int));
    bool seen_right = seen.count == before.count + 1 && seen.ss == data_segment() &&
                      seen.sp == static_cast<uint16_t>(b.sp_at_int - 6) && seen.si == low(b.esi);
    write_text(out(), seen_right ? "the handler saw our stack\n" : "the handler saw another stack\n");
    return 0;
}

// ---- Memory operands --------------------------------------------------------------
// The area holds area_byte(k); the test expects exactly those bytes.

const char dsdx_text[] = "text at ds:dx";

int memory_forms() {
    dos_registers r = dos_function(0x4800);
    r.bx = 32;
    if (!dos_call(r)) {
        write_text(out(), "no memory block\n");
        return 2;
    }
    uint16_t block = r.ax;
    if (block < 0x1000) {
        write_text(out(), "memory block below 64 KB\n");
        return 2;
    }
    // S:FFF0h is the block's first byte, and the area runs on at (S + 1000h):0000h.
    uint16_t s = static_cast<uint16_t>(block - 0x0FFF);
    for (int k = 0; k < 64; ++k) poke_real_byte(block, static_cast<uint16_t>(k), area_byte(k));
    for (int k = 0; k < 200; ++k) poke_real_byte(block, static_cast<uint16_t>(0x100 + k), static_cast<uint8_t>('A' + k % 26));
    poke_real_byte(block, 0x100 + 200, 0);

    for (uint16_t function = 1; function <= 3; ++function) {
        call_block b{};
        b.eax = static_cast<uint32_t>(function << 8);
        b.ds = s;
        b.esi = 0xFFF0;
        b.flags = 0x0002;
        call_int_0x66(&b);
    }
    call_block b{};
    b.eax = 0x0400;
    b.es = s;
    b.edi = 0xFFF0;
    b.ds = data_segment();
    b.edx = near_offset(dsdx_text);
    b.ebx = code_offset(&code_text);
    b.flags = 0x0002;
    call_int_0x66(&b);
    b = call_block{};
    b.eax = 0x0500;
    b.ds = block;
    b.esi = 0x0100;
    b.flags = 0x0002;
    call_int_0x66(&b);
    write_text(out(), "memory calls made\n");
    return 0;
}

// ---- Single calls -----------------------------------------------------------------

void single_call(uint16_t number, uint16_t ax) {
    call_block b{};
    b.eax = ax;
    b.ds = data_segment();
    b.es = data_segment();
    b.flags = 0x0002;
    if (number == 0x60) {
        if (!handler_present()) {
            write_text(out(), "no INT 60h handler record\n");
            return;
        }
        handler_record before = read_record();
        call_int_0x60(&b);
        handler_record after = read_record();
        write_message(out(), "int 60 ax=%s reached the handler %s time(s)\n", hex4(ax),
                      decimal(static_cast<uint16_t>(after.count - before.count)));
    } else if (number == 0x66) {
        call_int_0x66(&b);
    } else if (number == 0x21) {
        call_int_0x21(&b);
    } else {
        write_message(out(), "int %s is not supported\n", hex4(number));
    }
}

void point_int60_at_int66() {
    far_address int66 = get_vector(0x66);
    set_vector(0x60, int66);
    far_address now = get_vector(0x60);
    write_text(out(), now.segment == int66.segment && now.offset == int66.offset
                          ? "int 60 now points at int 66's handler\n"
                          : "int 60 could not be moved\n");
}

}  // namespace

int program_main(int argc, char** argv) {
    int exit_code = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (texts_equal(word, "through")) {
            called_through = true;
        } else if (texts_equal(word, "sweep") || texts_equal(word, "stack")) {
            if (!handler_present()) {
                write_text(out(), "no INT 60h handler record\n");
                return 2;
            }
            exit_code = texts_equal(word, "sweep") ? sweep() : stack_operands();
        } else if (texts_equal(word, "mem")) {
            exit_code = memory_forms();
        } else if (texts_equal(word, "int") && i + 2 < argc) {
            single_call(read_hex_word(argv[i + 1]), read_hex_word(argv[i + 2]));
            i += 2;
        } else if (texts_equal(word, "move60")) {
            point_int60_at_int66();
        } else if (texts_equal(word, "exit") && i + 1 < argc) {
            exit_code = read_int(argv[++i]);
        } else {
            write_message(out(), "unknown word %s\n", word);
            return 100;
        }
    }
    return exit_code;
}
