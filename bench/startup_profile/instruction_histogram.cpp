// A histogram of the instructions that MIRVEX.EXE runs from the start of its run to
// the end, by code offset, for bench/startup_profile.sh, which links this file into
// a build of its own (never into the monitor that ships). The start turns the trap
// flag on: INT 1 then comes after every instruction, and its handler counts the
// instruction at its CS:IP in a 64 KB block, one 32-bit count per 4 bytes of code.
// A REP SCAS or REP CMPS runs in one step under the trap flag, though DOSBox counts
// each of its repeats as an instruction: the handler adds the repeats from the
// change of CX. The end writes the block to PROF.BIN and the deepest use of the
// program stack at the end of the loading to STACK.TXT.
#include "platform/dos/dos_internal.h"

asm(".section .text\n"
    ".code16\n"
    "histogram_int1:\n"
    "    pushw %bp\n"
    "    movw %sp, %bp\n"
    "    pushw %ax\n"
    "    pushw %bx\n"
    "    pushw %ds\n"
    "    pushw %si\n"
    "    movw 4(%bp), %ax\n"              // the CS of the next instruction
    "    cmpw $0xF000, %ax\n"             // DOSBox's own entry points: not ours
    "    jae 9f\n"
    "    cmpw %cs:histogram_code, %ax\n"  // below the monitor: DOS
    "    jb 9f\n"
    "    movw %cs:histogram_block, %ax\n"
    "    movw %ax, %ds\n"
    "    movw %cs:repeat_at, %bx\n"       // a string repeat has just run: its count
    "    testw %bx, %bx\n"
    "    jz 1f\n"
    "    movw %cs:repeat_cx, %ax\n"
    "    subw %cx, %ax\n"
    "    jz 2f\n"
    "    decw %ax\n"                      // the step itself is counted already
    "2:  andw $0xFFFC, %bx\n"
    "    addw %ax, (%bx)\n"
    "    adcw $0, 2(%bx)\n"
    "    movw $0, %cs:repeat_at\n"
    "1:  movw 2(%bp), %bx\n"
    "    movw %bx, %si\n"
    "    andw $0xFFFC, %bx\n"
    "    addw $1, (%bx)\n"
    "    adcw $0, 2(%bx)\n"
    "    movb %cs:(%si), %al\n"           // F2/F3 AE or A6 next: note CX before it
    "    andb $0xFE, %al\n"
    "    cmpb $0xF2, %al\n"
    "    jne 9f\n"
    "    movb %cs:1(%si), %al\n"
    "    cmpb $0xAE, %al\n"
    "    je 3f\n"
    "    cmpb $0xA6, %al\n"
    "    jne 9f\n"
    "3:  movw %si, %cs:repeat_at\n"
    "    movw %cx, %cs:repeat_cx\n"
    "9:  popw %si\n"
    "    popw %ds\n"
    "    popw %bx\n"
    "    popw %ax\n"
    "    popw %bp\n"
    "    iretw\n"
    "histogram_code: .word 0\n"
    "histogram_block: .word 0\n"
    "repeat_at: .word 0\n"
    "repeat_cx: .word 0\n"
    ".code16gcc\n");

extern "C" void histogram_int1();
extern "C" uint16_t histogram_code;
extern "C" uint16_t histogram_block;
extern "C" char __bss_end[];
extern "C" char __stack_end[];

namespace {

constexpr uint8_t stack_paint = 0xA5;
uint16_t old_int1_offset, old_int1_segment;
uint16_t loading_depth;

void poke_code_word(uint16_t* where, uint16_t value) {
    asm volatile("movw %0, %%cs:(%%bx)"
                 :
                 : "r"(value), "b"(static_cast<uint16_t>(reinterpret_cast<uint32_t>(where)))
                 : "memory");
}

uint16_t real_word(uint16_t offset) {
    return static_cast<uint16_t>(peek_real_byte(0, offset) | peek_real_byte(0, static_cast<uint16_t>(offset + 1)) << 8);
}

void write_file(const char* name, uint16_t segment, uint16_t offset, uint16_t count, int pieces) {
    dos_registers r = dos_function(0x3C00);
    r.cx = 0;
    r.dx = near_offset(name);
    if (!dos_call(r)) return;
    uint16_t handle = r.ax;
    for (int i = 0; i < pieces; ++i) {
        r = dos_function(0x4000);
        r.bx = handle;
        r.cx = count;
        r.dx = static_cast<uint16_t>(offset + i * count);
        r.ds = segment;
        dos_call(r);
    }
    r = dos_function(0x3E00);
    r.bx = handle;
    dos_call(r);
}

}  // namespace

void histogram_begin() {
    uint16_t sp;
    asm volatile("movw %%sp, %0" : "=r"(sp));
    for (char* p = __bss_end; reinterpret_cast<uint32_t>(p) + 64 < sp; ++p) *p = static_cast<char>(stack_paint);
    dos_registers r = dos_function(0x4800);
    r.bx = 0x1000;
    if (!dos_call(r)) return;
    for (uint32_t i = 0; i < 0x10000; i += 2) poke_real_word(r.ax, static_cast<uint16_t>(i), 0);
    poke_code_word(&histogram_code, code_segment());
    poke_code_word(&histogram_block, r.ax);
    old_int1_offset = real_word(4);
    old_int1_segment = real_word(6);
    asm volatile("cli");
    poke_real_word(0, 4, static_cast<uint16_t>(reinterpret_cast<uint32_t>(&histogram_int1)));
    poke_real_word(0, 6, code_segment());
    asm volatile("sti\n\tpushfw\n\tpopw %%ax\n\torw $0x100, %%ax\n\tpushw %%ax\n\tpopfw" : : : "ax", "memory");
}

// The deepest byte of the program stack written so far (the search itself is not
// counted: the trap flag is off meanwhile).
void histogram_note_stack() {
    asm volatile("pushfw\n\tpushfw\n\tpopw %%ax\n\tandw $0xFEFF, %%ax\n\tpushw %%ax\n\tpopfw" : : : "ax", "memory");
    const char* p = __bss_end;
    while (static_cast<uint8_t>(*p) == stack_paint) ++p;
    loading_depth = static_cast<uint16_t>(__stack_end - p);
    asm volatile("popfw" : : : "memory");
}

void histogram_end() {
    asm volatile("pushfw\n\tpopw %%ax\n\tandw $0xFEFF, %%ax\n\tpushw %%ax\n\tpopfw" : : : "ax", "memory");
    uint16_t block;
    asm volatile("movw %%cs:histogram_block, %0" : "=r"(block));
    if (block == 0) return;
    poke_real_word(0, 4, old_int1_offset);
    poke_real_word(0, 6, old_int1_segment);
    write_file("PROF.BIN", block, 0, 0x8000, 2);
    char text[8];
    int n = 0;
    char digits[6];
    int k = 0;
    uint16_t depth = loading_depth;
    do {
        digits[k++] = static_cast<char>('0' + depth % 10);
        depth = static_cast<uint16_t>(depth / 10);
    } while (depth != 0);
    while (k > 0) text[n++] = digits[--k];
    text[n++] = '\r';
    text[n++] = '\n';
    write_file("STACK.TXT", data_segment(), near_offset(text), static_cast<uint16_t>(n), 1);
}
