// Test runner: runs the command line in CMD.TXT (line 1 the program, line 2 its
// command tail) with standard output in OUT.TXT and standard error in ERR.TXT, and
// writes the return word to RC.TXT as four hexadecimal digits (or "FAIL"). A third
// line "int23" first installs a Ctrl-C handler that marks byte 0040:00F0 with 23h
// and returns, so that a test can see which handler a Ctrl-C reached; a word "lh"
// on that line starts the program as DOSBox's LH does (upper memory linked, high
// memory first), and puts back the strategy and link afterwards; "hold N" takes
// all of upper memory but N paragraphs (decimal) for the time of the run, so that
// the program finds little room there; "low" starts it as a plain start does
// (first fit, low memory, upper memory not linked) whatever the runner found, for
// a runner that was itself loaded high; "input" makes IN.TXT the program's standard
// input (handle 0). An argument, such as "E:\", names the
// directory of these files instead of the current one.
//
// While the program runs, the runner keeps only its PSP and a small stub in
// conventional memory, so that the program gets nearly what it would get alone:
// the compiled part reads CMD.TXT and sets everything up, then a mover copies the
// stub (code, paths, a short stack) to just above the PSP, over the runner's own
// start of code, and the stub shrinks the runner's block to the two, starts the
// program and writes RC.TXT itself.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

// The stub, assembled position-free: it runs at offset 0 of the paragraph after
// the PSP (the runner's code segment), with CS = DS = SS there. Its fields are
// written by the compiled part into this template before the move.
asm(".section .data.runner_stub,\"aw\"\n"
    ".code16\n"
    ".globl runner_stub, runner_stub_strings, runner_stub_reserve_end\n"
    ".globl stub_kept_paras, stub_stack_top, stub_program, stub_rc_path\n"
    ".globl stub_flags, stub_strategy, stub_link, stub_held, stub_exec_strategy, stub_exec_link\n"
    "runner_stub:\n"
    "    movw %cs, %ax\n"
    "    movw %ax, %ds\n"
    "    cli\n"
    "    movw %ax, %ss\n"
    "    movw (stub_stack_top - runner_stub), %sp\n"
    "    sti\n"
    "    subw $0x10, %ax\n"  // the PSP
    "    movw %ax, (stub_parameters - runner_stub + 4)\n"
    "    movw %ax, (stub_parameters - runner_stub + 8)\n"
    "    movw %ax, (stub_parameters - runner_stub + 12)\n"
    "    movw %ax, %es\n"
    "    movw (stub_kept_paras - runner_stub), %bx\n"
    "    movb $0x4A, %ah\n"
    "    int $0x21\n"
    "    testb $1, (stub_flags - runner_stub)\n"
    "    jz 1f\n"
    "    movw $(stub_int23 - runner_stub), %dx\n"
    "    movw $0x2523, %ax\n"
    "    int $0x21\n"
    "1:  testb $2, (stub_flags - runner_stub)\n"
    "    jz 2f\n"
    "    movw $0x5803, %ax\n"
    "    movw (stub_exec_link - runner_stub), %bx\n"
    "    int $0x21\n"
    "    movw $0x5801, %ax\n"
    "    movw (stub_exec_strategy - runner_stub), %bx\n"
    "    int $0x21\n"
    "2:  pushw %ds\n"
    "    popw %es\n"
    "    movw $(stub_parameters - runner_stub), %bx\n"
    "    movw (stub_program - runner_stub), %dx\n"
    "    movw $0x4B00, %ax\n"
    "    int $0x21\n"
    "    movw %cs, %ax\n"  // DOS may come back with any stack: ours again
    "    cli\n"
    "    movw %ax, %ss\n"
    "    movw %cs:(stub_stack_top - runner_stub), %sp\n"
    "    sti\n"
    "    movw %ax, %ds\n"
    "    movw %ax, %es\n"
    "    cld\n"
    "    jc 3f\n"  // the text stays FAIL
    "    movb $0x4D, %ah\n"
    "    int $0x21\n"
    "    movw %ax, %dx\n"
    "    movw $(stub_return_text - runner_stub), %di\n"
    "    movw $4, %cx\n"
    "4:  rolw $4, %dx\n"
    "    movb %dl, %al\n"
    "    andb $0x0F, %al\n"
    "    addb $0x30, %al\n"
    "    cmpb $0x39, %al\n"
    "    jbe 5f\n"
    "    addb $7, %al\n"
    "5:  stosb\n"
    "    loop 4b\n"
    "3:  testb $2, (stub_flags - runner_stub)\n"
    "    jz 6f\n"
    "    movw $0x5801, %ax\n"
    "    movw (stub_strategy - runner_stub), %bx\n"
    "    int $0x21\n"
    "    movw $0x5803, %ax\n"
    "    movw (stub_link - runner_stub), %bx\n"
    "    int $0x21\n"
    "6:  movw (stub_held - runner_stub), %ax\n"
    "    testw %ax, %ax\n"
    "    jz 7f\n"
    "    movw %ax, %es\n"
    "    movb $0x49, %ah\n"
    "    int $0x21\n"
    "7:  movb $0x3C, %ah\n"
    "    xorw %cx, %cx\n"
    "    movw (stub_rc_path - runner_stub), %dx\n"
    "    int $0x21\n"
    "    jc 8f\n"
    "    movw %ax, %bx\n"
    "    movb $0x40, %ah\n"
    "    movw $4, %cx\n"
    "    movw $(stub_return_text - runner_stub), %dx\n"
    "    int $0x21\n"
    "    movb $0x3E, %ah\n"
    "    int $0x21\n"
    "    movw $0x4C00, %ax\n"
    "    int $0x21\n"
    "8:  movw $0x4C61, %ax\n"  // 97: RC.TXT cannot be written
    "    int $0x21\n"
    // The Ctrl-C handler of the "int23" option.
    "stub_int23:\n"
    "    pushw %ds\n"
    "    pushw $0x40\n"
    "    popw %ds\n"
    "    movb $0x23, 0xF0\n"
    "    popw %ds\n"
    "    iretw\n"
    "stub_kept_paras: .word 0\n"
    "stub_stack_top: .word 0\n"
    "stub_program: .word 0\n"
    "stub_rc_path: .word 0\n"
    "stub_strategy: .word 0\n"
    "stub_link: .word 0\n"
    "stub_held: .word 0\n"
    "stub_exec_strategy: .word 0\n"
    "stub_exec_link: .word 0\n"
    // The environment is inherited; tail and FCBs are in the PSP (the mover puts them there).
    "stub_parameters: .word 0, 0x80, 0, 0x5C, 0, 0x6C, 0\n"
    "stub_return_text: .ascii \"FAIL\"\n"
    "stub_flags: .byte 0\n"
    "runner_stub_strings:\n"  // the program's path, then RC.TXT's
    "    .space 208\n"
    "runner_stub_reserve_end:\n"
    // The mover, which stays where it is: runs in the data segment with CS = DS.
    ".globl runner_stub_mover, runner_stub_destination, runner_stub_length, runner_psp_image\n"
    "runner_stub_mover:\n"
    "    cld\n"
    "    movw runner_stub_destination, %es\n"
    "    xorw %di, %di\n"
    "    movw $runner_stub, %si\n"
    "    movw runner_stub_length, %cx\n"
    "    rep movsb\n"
    "    movw %es, %ax\n"
    "    subw $0x10, %ax\n"
    "    movw %ax, %es\n"
    "    movw $0x5C, %di\n"
    "    movw $runner_psp_image, %si\n"
    "    movw $164, %cx\n"
    "    rep movsb\n"
    "    pushw runner_stub_destination\n"
    "    pushw $0\n"
    "    lretw\n"
    "runner_stub_destination: .word 0\n"
    "runner_stub_length: .word 0\n"
    // PSP offsets 5Ch to FFh for the program: two blank FCBs and the command tail.
    "runner_psp_image: .space 164\n"
    ".code16gcc\n"
    ".section .text\n");

extern "C" {
extern char runner_stub[], runner_stub_strings[], runner_stub_reserve_end[];
extern uint16_t stub_kept_paras, stub_stack_top, stub_program, stub_rc_path;
extern uint16_t stub_strategy, stub_link, stub_held, stub_exec_strategy, stub_exec_link;
extern uint8_t stub_flags;
extern uint16_t runner_stub_destination, runner_stub_length;
extern char runner_psp_image[164];
void runner_stub_mover();
}

namespace {

constexpr uint16_t stub_stack_bytes = 128;
constexpr uint8_t flag_int23 = 1;
constexpr uint8_t flag_exec_strategy = 2;

char program[128];
char options[32];
char file_directory[64];
char file_path[80];

const char* in_file_directory(const char* name) {
    int n = 0;
    for (const char* p = file_directory; *p != '\0'; ++p) file_path[n++] = *p;
    for (const char* p = name; *p != '\0'; ++p) file_path[n++] = *p;
    file_path[n] = '\0';
    return file_path;
}
char tail[128];

void read_line(text_stream* in, char* line, int size) {
    int n = 0;
    for (int c = stream_get(in); c != -1 && c != '\n'; c = stream_get(in)) {
        if (n < size - 1) line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
}

// Handle `target` becomes the file at `path`: created (0x3C00), or opened for
// reading (0x3D00).
bool redirect(const char* path, uint16_t target, uint16_t open_call = 0x3C00) {
    dos_registers r = dos_function(open_call);
    r.cx = 0;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(path));
    if (!dos_call(r)) return false;
    uint16_t handle = r.ax;
    r = dos_function(0x4600);
    r.bx = handle;
    r.cx = target;
    bool ok = dos_call(r);
    r = dos_function(0x3E00);
    r.bx = handle;
    dos_call(r);
    return ok;
}

// Appends `text` with its NUL to the stub's strings at *used; returns its offset
// in the stub, or 0 when the reserve is full.
uint16_t add_stub_string(uint16_t* used, const char* text) {
    uint16_t length = static_cast<uint16_t>(text_length(text) + 1);
    if (runner_stub_strings + *used + length > runner_stub_reserve_end) return 0;
    text_copy_cut(runner_stub_strings + *used, text, static_cast<uint16_t>(length - 1));
    uint16_t offset = static_cast<uint16_t>(runner_stub_strings - runner_stub + *used);
    *used = static_cast<uint16_t>(*used + length);
    return offset;
}

// The PSP's FCBs blank (drive 0, blank name) and its command tail as DOS keeps it.
void fill_psp_image(const char* command_tail) {
    for (int i = 0; i < 36; ++i) runner_psp_image[i] = 0;
    for (int i = 1; i <= 11; ++i) runner_psp_image[i] = runner_psp_image[16 + i] = ' ';
    char* block = runner_psp_image + 36;
    uint16_t n = text_copy_cut(block + 1, command_tail, 126);
    block[0] = static_cast<char>(n);
    block[n + 1] = '\r';
}

}  // namespace

bool has_word(const char* line, const char* word) {
    for (const char* at = line; *at != '\0'; ++at) {
        uint16_t n = 0;
        while (word[n] != '\0' && at[n] == word[n]) ++n;
        if (word[n] == '\0') return true;
    }
    return false;
}

uint16_t memory_call(uint16_t ax, uint16_t bx) {
    dos_registers r = dos_function(ax);
    r.bx = bx;
    dos_call(r);
    return r.ax;
}

void release(uint16_t block) {
    if (block == 0) return;
    dos_registers r = dos_function(0x4900);
    r.es = block;
    dos_call(r);
}

// Allocates the largest upper memory block less `left` paragraphs (link on,
// high memory only), or nothing; the strategy and link are put back at once.
uint16_t hold_upper_memory(uint16_t left) {
    uint16_t strategy = memory_call(0x5800, 0);
    uint16_t link = memory_call(0x5802, 0) & 0xFF;
    memory_call(0x5803, 1);
    memory_call(0x5801, 0x40);
    dos_registers r = dos_function(0x4800);
    r.bx = 0xFFFF;
    dos_call(r);  // fails, with the largest block in BX
    uint16_t largest = r.bx;
    uint16_t block = 0;
    if (largest > left) {
        r = dos_function(0x4800);
        r.bx = static_cast<uint16_t>(largest - left);
        if (dos_call(r)) block = r.ax;
    }
    if (block != 0 && block < 0xA000) {  // no upper memory: hold nothing
        release(block);
        block = 0;
    }
    memory_call(0x5801, strategy);
    memory_call(0x5803, link);
    return block;
}

int program_main(int argc, char** argv) {
    if (argc > 1) text_copy_cut(file_directory, argv[1], sizeof file_directory - 1);
    text_stream* in = stream_open(in_file_directory("CMD.TXT"), open_mode::read);
    if (in == nullptr) return 99;
    read_line(in, program, sizeof program);
    read_line(in, tail, sizeof tail);
    read_line(in, options, sizeof options);
    stream_close(in);
    if (!redirect(in_file_directory("OUT.TXT"), 1) || !redirect(in_file_directory("ERR.TXT"), 2)) return 98;
    if (has_word(options, "input") && !redirect(in_file_directory("IN.TXT"), 0, 0x3D00)) return 98;
    stub_flags = options[0] == 'i' ? flag_int23 : 0;
    if (has_word(options, "lh")) {
        stub_flags |= flag_exec_strategy;
        stub_exec_strategy = 0x80;
        stub_exec_link = 1;
    } else if (has_word(options, "low")) {
        stub_flags |= flag_exec_strategy;  // strategy and link stay 0
    }
    for (const char* at = options; *at != '\0'; ++at) {
        if (at[0] == 'h' && at[1] == 'o' && at[2] == 'l' && at[3] == 'd' && at[4] == ' ') {
            stub_held = hold_upper_memory(static_cast<uint16_t>(read_decimal(at + 5)));
        }
    }
    stub_strategy = memory_call(0x5800, 0);
    stub_link = memory_call(0x5802, 0) & 0xFF;

    uint16_t used = 0;
    stub_program = add_stub_string(&used, program);
    stub_rc_path = add_stub_string(&used, in_file_directory("RC.TXT"));
    if (stub_program == 0 || stub_rc_path == 0) return 96;
    uint16_t stub_bytes = static_cast<uint16_t>(runner_stub_strings - runner_stub + used);
    uint16_t kept_bytes = static_cast<uint16_t>((stub_bytes + stub_stack_bytes + 15) & ~15u);
    // The stub goes over the start of the code, which must hold it whole.
    if (kept_bytes > static_cast<uint32_t>(data_segment() - code_segment()) * 16) return 95;
    stub_stack_top = kept_bytes;
    stub_kept_paras = static_cast<uint16_t>(0x10 + kept_bytes / 16);
    runner_stub_length = stub_bytes;
    runner_stub_destination = code_segment();
    fill_psp_image(tail);
    asm volatile("pushw %%ds\n\tpushw $runner_stub_mover\n\tlretw" ::: "memory");
    return 94;  // not reached: the stub ends the runner
}
