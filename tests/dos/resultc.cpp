// A child for the tests of the results of calls. Its words are a script, run in
// order:
//   serve PROGRAM [WORDS...]  installs our INT 66h handler (below), runs PROGRAM
//                             with the words as its tail, puts INT 66h back and
//                             ends with the program's exit code: the handler is
//                             then a resident one for everything PROGRAM runs
//   call AAAA [CCCC]          INT 66h with AX = AAAA, CX = CCCC (hexadecimal),
//                             ES:DI on a 64-byte buffer of ours; prints the buffer
//                             when the call filled it
//   stale AAAA                INT 66h with AX = AAAA and the carry set, as a caller
//                             leaves it; prints nothing
//   check AAAA                INT 66h with AX = AAAA, the carry and zero flags set
//                             the other way round from what the handler returns;
//                             prints AX and the two flags as they came back
//   open NAME                 INT 21h 3D00h on NAME, and 3Eh on its handle
//   nest N                    runs RESULTC.EXE nest N-1 (N > 0), or INT 66h 0101h
//   children N                runs RESULTC.EXE call 0500 N times (each ends inside
//                             its INT 66h call)
//   load                      loads RESULTC.EXE call 0101 with INT 21h 4B01h and runs
//                             it as a debugger does: with its own terminate address
//                             in the child's PSP; prints the child's exit code
//   busy / free               sets / clears DOS's InDOS byte
//   size NAME                 prints "NAME N" with the file's size
//   int25 / int26             INT 25h / 26h on drive C:, sector 0; prints how many
//                             bytes the call left on the stack and whether the
//                             word there is the flags word the INT pushed (int26
//                             reads the sector first and writes those bytes back)
//   exit N                    ends with exit code N (decimal) once the script is done
//
// The INT 66h handler answers by AH:
//   01h  AX = 1234h, the carry clear and the zero flag set
//   02h  AX = 0002h, the carry set and the zero flag clear
//   03h  copies "written by the handler" to ES:DI; AX = 0, the carry clear
//   04h  calls INT 21h 3000h itself (a call inside the call); the carry clear
//   05h  ends the calling program with INT 21h 4C07h: the call never returns
//   06h  sets InDOS, makes CX calls of INT 66h 07h, clears InDOS
//   other  returns at once
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

asm(".section .text\n"
    ".globl result_handler_66\n"
    "result_handler_66:\n"
    "    pushw %bp\n"
    "    movw %sp, %bp\n"                // 2(%bp) IP, 4 CS, 6 FLAGS
    "    cmpb $1, %ah\n"
    "    je 1f\n"
    "    cmpb $2, %ah\n"
    "    je 2f\n"
    "    cmpb $3, %ah\n"
    "    je 3f\n"
    "    cmpb $4, %ah\n"
    "    je 4f\n"
    "    cmpb $5, %ah\n"
    "    je 5f\n"
    "    cmpb $6, %ah\n"
    "    je 6f\n"
    "    popw %bp\n"
    "    iretw\n"
    "1:  movw $0x1234, %ax\n"
    "    andw $0xFFFE, 6(%bp)\n"
    "    orw $0x0040, 6(%bp)\n"
    "    popw %bp\n"
    "    iretw\n"
    "2:  movw $0x0002, %ax\n"
    "    orw $0x0001, 6(%bp)\n"
    "    andw $0xFFBF, 6(%bp)\n"
    "    popw %bp\n"
    "    iretw\n"
    "3:  pushw %ds\n"
    "    pushw %si\n"
    "    pushw %di\n"
    "    pushw %cx\n"
    "    pushw %cs\n"
    "    popw %ds\n"
    "    movw $handler_text, %si\n"
    "    movw $handler_text_end - handler_text, %cx\n"
    "    cld\n"
    "    rep movsb\n"
    "    popw %cx\n"
    "    popw %di\n"
    "    popw %si\n"
    "    popw %ds\n"
    "    xorw %ax, %ax\n"
    "    andw $0xFFFE, 6(%bp)\n"
    "    popw %bp\n"
    "    iretw\n"
    "4:  pushw %ax\n"
    "    pushw %bx\n"
    "    pushw %cx\n"
    "    movw $0x3000, %ax\n"
    "    int $0x21\n"
    "    popw %cx\n"
    "    popw %bx\n"
    "    popw %ax\n"
    "    andw $0xFFFE, 6(%bp)\n"
    "    popw %bp\n"
    "    iretw\n"
    "5:  movw $0x4C07, %ax\n"
    "    int $0x21\n"
    "6:  pushw %es\n"
    "    pushw %bx\n"
    "    pushw %cx\n"
    "    lesw %cs:handler_indos, %bx\n"
    "    movb $1, %es:(%bx)\n"
    "7:  movb $7, %ah\n"
    "    int $0x66\n"
    "    loop 7b\n"
    "    lesw %cs:handler_indos, %bx\n"
    "    movb $0, %es:(%bx)\n"
    "    popw %cx\n"
    "    popw %bx\n"
    "    popw %es\n"
    "    popw %bp\n"
    "    iretw\n"
    ".globl handler_indos\n"
    "handler_indos: .word 0, 0\n"
    "handler_text: .asciz \"written by the handler\"\n"
    "handler_text_end:\n"
    // INT 25h/26h: AL drive, CX 1, DX 0, DS:BX a sector's buffer. Returns the bytes the call
    // left below the SP it had (2 for the flags word) in AX and that word in DX,
    // and the pushed flags in CX.
    ".globl disk_call_25, disk_call_26\n"
    ".macro disk_call n\n"
    "disk_call_\\n:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movw %ax, %bx\n"                  // the buffer
    "    movw %sp, %bp\n"
    "    movb $2, %al\n"
    "    movw $1, %cx\n"
    "    xorw %dx, %dx\n"
    "    pushfw\n"
    "    popw %si\n"                         // the flags the INT pushes
    "    int $0x\\n\n"
    "    movw %sp, %di\n"
    "    movw %bp, %ax\n"
    "    subw %di, %ax\n"
    "    movw (%di), %dx\n"
    "    movw %si, %cx\n"
    "    movw %bp, %sp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    movzwl %ax, %eax\n"
    "    retl\n"
    ".endm\n"
    "    disk_call 25\n"
    "    disk_call 26\n"
    // load_and_run: AX = the path, DX = the 4B01h parameter block; returns the
    // child's return word, or -1 when the load failed. The child's PSP gets the
    // terminate address child_ended; everything but CS:IP may be lost on the way
    // there, so SS:SP and the block are kept in the code segment.
    ".globl load_and_run\n"
    "load_and_run:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushw %ds\n"
    "    pushw %es\n"
    "    movw %ss, %cs:loader_ss\n"
    "    movw %sp, %cs:loader_sp\n"
    "    movw %dx, %cs:loader_block\n"
    "    movw %dx, %bx\n"
    "    movw %ax, %dx\n"
    "    movw $0x4B01, %ax\n"
    "    int $0x21\n"
    "    cli\n"
    "    movw %cs:loader_ss, %ss\n"
    "    movw %cs:loader_sp, %sp\n"
    "    sti\n"
    "    jc 3f\n"
    "    movw %ss, %ax\n"
    "    movw %ax, %ds\n"
    "    movw $0x6200, %ax\n"
    "    int $0x21\n"                       // BX: the child's PSP
    "    movw %bx, %es\n"
    "    movw $child_ended, %es:0x0A\n"
    "    movw %cs, %es:0x0C\n"
    "    movw %cs:loader_block, %si\n"
    "    movw 0x12(%si), %ax\n"
    "    movw %ax, %cs:loader_entry\n"
    "    movw 0x14(%si), %ax\n"
    "    movw %ax, %cs:loader_entry+2\n"
    "    cli\n"
    "    movw 0x10(%si), %ss\n"
    "    movw 0x0E(%si), %sp\n"
    "    sti\n"
    "    movw %bx, %ds\n"
    "    movw %bx, %es\n"
    "    xorw %ax, %ax\n"
    "    ljmpw *%cs:loader_entry\n"
    "child_ended:\n"
    "    cli\n"
    "    movw %cs:loader_ss, %ss\n"
    "    movw %cs:loader_sp, %sp\n"
    "    sti\n"
    "    movw %ss, %ax\n"
    "    movw %ax, %ds\n"
    "    movw $0x4D00, %ax\n"
    "    int $0x21\n"
    "    movzwl %ax, %eax\n"
    "    jmp 4f\n"
    "3:  movl $-1, %eax\n"
    "4:  popw %es\n"
    "    popw %ds\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    retl\n"
    "loader_ss: .word 0\n"
    "loader_sp: .word 0\n"
    "loader_block: .word 0\n"
    "loader_entry: .word 0, 0\n");

extern "C" {
void result_handler_66();
}

namespace {

text_stream* out() { return standard_output(); }

char buffer[64];
char tail[128];
// INT 25h and 26h move a whole sector. INT 26h writes back the bytes that INT 25h
// has just read there, so that a real disk is left as it was.
char sector[512];
far_address indos_flag;

struct disk_outcome {
    uint16_t left, word, pushed;
};

disk_outcome disk_call(uint8_t number) {
    disk_outcome o{};
    uint16_t left, word, pushed;
    asm volatile("calll disk_call_25" : "=a"(left), "=d"(word), "=c"(pushed) : "a"(near_offset(sector)) : "memory", "cc");
    if (number == 0x26) {
        asm volatile("calll disk_call_26" : "=a"(left), "=d"(word), "=c"(pushed) : "a"(near_offset(sector)) : "memory", "cc");
    }
    o.left = left;
    o.word = word;
    o.pushed = pushed;
    return o;
}

void poke_far(far_address at, uint8_t value) {
    asm volatile("pushw %%fs\n\tmovw %0, %%fs\n\tmovb %2, %%fs:(%%bx)\n\tpopw %%fs"
                 :
                 : "r"(at.segment), "b"(at.offset), "q"(value)
                 : "memory");
}

void call_66(uint16_t ax, uint16_t cx) {
    buffer[0] = '\0';
    asm volatile("int $0x66" : "+a"(ax), "+c"(cx) : "D"(near_offset(buffer)) : "memory", "cc");
    if (buffer[0] != '\0') write_message(out(), "buffer: %s\n", buffer);
}

// The flags before the INT: carry and zero both set for AH = 01h (which returns
// them clear and set), both clear for the others.
void check_66(uint16_t ax) {
    uint16_t flags_in = (ax >> 8) == 1 ? 0x0043 : 0x0002;
    uint16_t flags_out = 0;
    asm volatile("pushw %[in]\n\tpopfw\n\tint $0x66\n\tpushfw\n\tpopw %[out]"
                 : "+a"(ax), [out] "=r"(flags_out)
                 : [in] "r"(flags_in), "D"(near_offset(buffer))
                 : "memory", "cc");
    char digits[5];
    const char hex[] = "0123456789ABCDEF";
    for (int k = 0; k < 4; ++k) digits[k] = hex[(ax >> (12 - 4 * k)) & 15];
    digits[4] = '\0';
    write_message(out(), "returned ax=%s", digits);
    write_figure(out(), " cf=", flags_out & 1u);
    write_figure(out(), " zf=", (flags_out >> 6) & 1u);
    write_text(out(), "\n");
}

// A call with the carry that an earlier call left set: a handler that does not
// report through the carry returns it set.
void stale_carry_66(uint16_t ax) {
    asm volatile("stc\n\tint $0x66" : "+a"(ax) : "D"(near_offset(buffer)) : "memory", "cc", "cx");
}

int run(const char* program, const char* words) {
    text_copy_cut(tail, words, 126);
    bool missing = false;
    int32_t result = execute_program(program, tail, &missing);
    if (result < 0) write_message(out(), "cannot run %s\n", program);
    return static_cast<int>(result & 0xFF);
}

int serve(int argc, char** argv, int first) {
    indos_flag = indos_flag_address();
    // The handler's copy lies in the code segment.
    asm volatile("movw %0, %%cs:handler_indos\n\tmovw %1, %%cs:handler_indos+2"
                 :
                 : "r"(indos_flag.offset), "r"(indos_flag.segment)
                 : "memory");
    far_address before = get_vector(0x66);
    set_vector(0x66, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&result_handler_66)), code_segment()});
    join_tail(tail, argc, argv, first + 1);
    bool missing = false;
    int32_t result = execute_program(argv[first], tail, &missing);
    set_vector(0x66, before);
    if (result < 0) {
        write_message(out(), "cannot run %s\n", argv[first]);
        return 99;
    }
    return static_cast<int>(result & 0xFF);
}

// The handler's code is in a code segment of its own, but its InDOS address is
// found by every program that installs it; a child looks its own up.
void open_and_close(const char* name) {
    dos_registers r = dos_function(0x3D00);
    r.dx = near_offset(name);
    if (!dos_call(r)) return;
    uint16_t handle = r.ax;
    r = dos_function(0x3E00);
    r.bx = handle;
    dos_call(r);
}

// The 4B01h parameter block: what EXEC takes, then the child's SS:SP and CS:IP.
struct load_block {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
    uint16_t sp, ss, ip, cs;
};
static_assert(sizeof(load_block) == 22);

const char loaded_program[] = "\\T\\RESULTC.EXE";
char loaded_tail[] = "\x0A call 0101\r";

char blank_fcb[16];

void load_and_run_child(char* tail) {
    load_block block{0, near_offset(tail), data_segment(), near_offset(blank_fcb), data_segment(),
                     near_offset(blank_fcb), data_segment(), 0, 0, 0, 0};
    int32_t result;
    asm volatile("calll load_and_run" : "=a"(result) : "a"(near_offset(loaded_program)), "d"(near_offset(&block))
                 : "ecx", "memory", "cc");
    if (result < 0) {
        write_text(out(), "load failed\n");
        return;
    }
    write_figure(out(), "loaded child ended with ", static_cast<uint32_t>(result & 0xFF));
    write_text(out(), "\n");
}

void print_size(const char* name) {
    dos_registers r = dos_function(0x3D00);
    r.dx = near_offset(name);
    uint32_t size = 0;
    if (dos_call(r)) {
        uint16_t handle = r.ax;
        r = dos_function(0x4202);
        r.bx = handle;
        dos_call(r);
        size = static_cast<uint32_t>(r.dx) << 16 | r.ax;
        r = dos_function(0x3E00);
        r.bx = handle;
        dos_call(r);
    }
    write_message(out(), "%s ", name);
    write_decimal(out(), size);
    write_text(out(), "\n");
}

void print_disk(const char* name, uint8_t number) {
    disk_outcome o = disk_call(number);
    write_message(out(), "%s: ", name);
    write_figure(out(), "left ", o.left);
    write_text(out(), o.word == o.pushed ? " bytes, the flags word pushed\n" : " bytes, another word\n");
}

}  // namespace

int program_main(int argc, char** argv) {
    int exit_code = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (texts_equal(word, "serve") && i + 1 < argc) {
            return serve(argc, argv, i + 1);
        } else if (texts_equal(word, "call") && i + 1 < argc) {
            uint16_t ax = read_hex_word(argv[++i]);
            uint16_t cx = 0;
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') cx = read_hex_word(argv[++i]);
            call_66(ax, cx);
        } else if (texts_equal(word, "stale") && i + 1 < argc) {
            stale_carry_66(read_hex_word(argv[++i]));
        } else if (texts_equal(word, "check") && i + 1 < argc) {
            check_66(read_hex_word(argv[++i]));
        } else if (texts_equal(word, "open") && i + 1 < argc) {
            open_and_close(argv[++i]);
        } else if (texts_equal(word, "nest") && i + 1 < argc) {
            int n = read_int(argv[++i]);
            if (n <= 0) {
                call_66(0x0101, 0);
            } else {
                char words[16] = " nest ";
                words[6] = static_cast<char>('0' + (n - 1) % 10);
                words[7] = '\0';
                run("\\T\\RESULTC.EXE", words);
            }
        } else if (texts_equal(word, "children") && i + 1 < argc) {
            int n = read_int(argv[++i]);
            for (int k = 0; k < n; ++k) run("\\T\\RESULTC.EXE", " call 0500");
        } else if (texts_equal(word, "load")) {
            load_and_run_child(loaded_tail);
        } else if (texts_equal(word, "busy") || texts_equal(word, "free")) {
            if (indos_flag.segment == 0 && indos_flag.offset == 0) indos_flag = indos_flag_address();
            poke_far(indos_flag, texts_equal(word, "busy") ? 1 : 0);
        } else if (texts_equal(word, "size") && i + 1 < argc) {
            print_size(argv[++i]);
        } else if (texts_equal(word, "int25") || texts_equal(word, "int26")) {
            print_disk(word, texts_equal(word, "int25") ? 0x25 : 0x26);
        } else if (texts_equal(word, "exit") && i + 1 < argc) {
            exit_code = read_int(argv[++i]);
        } else {
            write_message(out(), "unknown word %s\n", word);
            return 100;
        }
    }
    return exit_code;
}
