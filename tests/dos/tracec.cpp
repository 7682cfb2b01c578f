// A child for bench/trace_call.sh: TRACEC count [path]  makes `count` calls to
// INT 66h as BENCHC does (with BX, CX and DS:DX as a file call has them under
// `path`), then one more through the vector with the trap flag set, and writes the
// CS:IP of every instruction that the handler ran, one "SSSS:OOOO" a line, to
// TRACE.TXT. TRACEC count file  traces instead BENCHC's own open, append and close
// of a line, the same code linked in. The traced call enters the handler by PUSHF and
// a far call, as INT does but with TF kept, in the frame's FLAGS too, so that a
// handler that passes the call on with a call of its own (the monitor, for a call
// with a result) is traced after it as well; the trace ends where the call comes
// back to our code. Whatever the handler calls by INT (DOS) runs untraced, since INT
// clears TF.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

constexpr uint16_t trace_capacity = 6000;

extern "C" {
uint16_t trace_count;
uint8_t trace_to_return;  // 1: the traced call's, 2: in the handler; the trace ends back in our code
uint16_t trace_steps[trace_capacity][2];  // IP, CS
far_address traced_vector;
void trace_step();
}

// The compiler's own code around this is assembled as .code16gcc: switched back after.
asm(R"(
.pushsection .text.trace_step,"ax"
.code16
.globl trace_step
trace_step:
    pushw %bp
    movw %sp, %bp
    pushw %ds
    pushw %bx
    pushw %ax
    movw %cs:dgroup_segment, %ds
    cmpb $0, trace_to_return
    je 2f
    movw %cs, %ax
    cmpw %ax, 4(%bp)
    je 3f
    movb $2, trace_to_return        # the handler's code reached
    jmp 2f
3:  cmpb $2, trace_to_return
    jne 2f                          # still ours, before the call
    andw $0xFEFF, 6(%bp)            # back in our own code: the trace ends here
    jmp 1f
2:  movw trace_count, %bx
    cmpw $6000, %bx
    jae 1f
    incw trace_count
    shlw $2, %bx
    movw 2(%bp), %ax
    movw %ax, trace_steps(%bx)
    movw 4(%bp), %ax
    movw %ax, trace_steps+2(%bx)
1:  popw %ax
    popw %bx
    popw %ds
    popw %bp
    iret
.code16gcc
.popsection
)");

namespace {

const char file_path[] = "C:\\GAMES\\SAVE.DAT";

void call_with_path() {
    asm volatile("movw $0x0102, %%ax\n\tmovw $0x0304, %%bx\n\tmovw $0x0506, %%cx\n\tint $0x66"
                 :
                 : "d"(near_offset(file_path))
                 : "eax", "ebx", "ecx", "memory");
}

// The frame's FLAGS are the caller's with TF set, so that what runs after the
// handler passes the call on with a call (and gets those flags back) is traced too;
// the handler runs with TF set and IF clear, as INT would leave IF.
void traced_call(bool path) {
    asm volatile(
        "pushfw\n\t"
        "popw %%ax\n\t"
        "movw %%ax, %%bx\n\t"
        "andw $0xFDFF, %%ax\n\t"
        "orw $0x0100, %%ax\n\t"
        "orw $0x0100, %%bx\n\t"
        "pushw %%bx\n\t"
        "pushw %%ax\n\t"
        "movw $0x0304, %%bx\n\t"
        "movw $0x0506, %%cx\n\t"
        "testb %%dl, %%dl\n\t"
        "jnz 1f\n\t"
        "xorw %%bx, %%bx\n\t"
        "xorw %%cx, %%cx\n"
        "1:\n\t"
        "movw %%di, %%dx\n\t"
        "popfw\n\t"
        "movw $0x0102, %%ax\n\t"
        "lcallw *traced_vector"
        :
        : "d"(static_cast<uint32_t>(path)), "D"(near_offset(file_path))
        : "eax", "ebx", "ecx", "memory", "cc");
}

void append_line() {
    text_stream* file = stream_open("BENCH.TXT", open_mode::append);
    if (file == nullptr) return;
    write_text(file, "int 66 ax=0102\n");
    stream_close(file);
}

// The trap flag set around one open, append and close.
void traced_append() {
    asm volatile("pushfw\n\tpopw %%ax\n\torw $0x0100, %%ax\n\tpushw %%ax\n\tpopfw" ::: "eax", "cc");
    append_line();
    asm volatile("pushfw\n\tpopw %%ax\n\tandw $0xFEFF, %%ax\n\tpushw %%ax\n\tpopfw" ::: "eax", "cc");
}

void write_hex_word(text_stream* out, uint16_t word) {
    const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) stream_put(out, digits[word >> shift & 15]);
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint32_t count = read_decimal(argv[1]);
    bool path = argc > 2 && texts_equal(argv[2], "path");
    bool file = argc > 2 && texts_equal(argv[2], "file");
    for (uint32_t i = 0; i < count; ++i) file ? append_line() : call_with_path();
    traced_vector = get_vector(0x66);
    far_address previous_trap = get_vector(1);
    set_vector(1, far_address{near_offset(reinterpret_cast<const void*>(trace_step)), code_segment()});
    if (file) {
        traced_append();
    } else {
        trace_to_return = 1;
        traced_call(path);
        trace_to_return = 0;
    }
    set_vector(1, previous_trap);
    text_stream* out = stream_open("TRACE.TXT", open_mode::write);
    if (out == nullptr) return 1;
    for (uint16_t i = 0; i < trace_count; ++i) {
        write_hex_word(out, trace_steps[i][1]);
        stream_put(out, ':');
        write_hex_word(out, trace_steps[i][0]);
        stream_put(out, '\n');
    }
    stream_close(out);
    write_decimal(standard_output(), trace_count);
    write_text(standard_output(), "\n");
    return 0;
}
