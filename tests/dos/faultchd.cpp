// A child program for the fault tests. Its words are a script, run in order:
//   exec NAME    INT 21h 4B00h for NAME with an empty tail, made directly; prints
//                "exec NAME: error N" (carry set) or "exec NAME: return word HHHH"
//   rounds N     N rounds of hooked calls, DOS free and busy in turn: round k makes
//                one INT 66h call with AX = 0100h, then sets the InDOS byte, makes
//                k mod 4 calls with AX = 0200h and clears it again; BX counts every
//                call from 1 on
//   vector24 N   N calls of INT 66h with AX = 0100h (BX counting on), the INT 24h
//                vector read at 0:90h before and after each; prints whether any call
//                left it changed
//   calls N AX   N calls of INT 66h with AX = the hexadecimal word AX and BX = 0:
//                N equal messages
//   busycalls N AX  the same with the InDOS byte set around them
//   timed N      N calls of INT 66h with AX = 0100h (BX counting on); prints
//                "N calls: T ticks", the BIOS ticks they took
//   wait T       waits until T BIOS ticks have passed
//   catch24      points INT 24h at a handler of ours that answers "fail" and counts
//                its calls (put back when the program ends, from the PSP)
//   create NAME  INT 21h 3Ch for NAME, then 3Eh; prints "create NAME: ok" or
//                "create NAME: error N", and how often our INT 24h handler ran
//   drive MODE   plays a drive that fails: an INT 21h handler of ours meets each
//                open (3Ch, 3Dh) with MODE "opens", or each write to a handle from 5
//                on (40h) with MODE "writes", as DOS meets a critical error: it calls
//                INT 24h and, on "fail", returns carry with error 83; on any other
//                answer the call goes on to DOS. MODE "opens-nofail" is "opens" with
//                only retry and ignore allowed; MODE "slow-opens" is "opens" where
//                each open first waits 4 BIOS ticks (about 0.2 s, what a real kernel's
//                retries on a drive that is gone take); MODE "gone" meets the opens
//                and the writes, as a drive that has been taken out does, and
//                "slow-gone" is "gone" with the opens of "slow-opens". MODE "fine"
//                removes the handler and prints how many critical errors it raised
//                and how they were answered
//   handles take  opens NUL until DOS refuses (no handle left); prints
//                "handles taken, then error E"
//   handles free  closes them again
//   exit N       end at once with exit code N (decimal)
// Between setting and clearing the InDOS byte the script makes no DOS call of its own.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

asm(".section .text\n"
    ".code16\n"
    "faultchd_int24:\n"
    "    incw %cs:faultchd_int24_calls\n"
    "    movb $3, %al\n"
    "    iretw\n"
    ".globl faultchd_int24_calls\n"
    "faultchd_int24_calls: .word 0\n"
    "\n"
    ".globl faultchd_int21\n"
    "faultchd_int21:\n"
    "    cmpb $1, %cs:faultchd_drive_mode\n"
    "    je 5f\n"
    "    cmpb $5, %cs:faultchd_drive_mode\n"
    "    jne 11f\n"
    "    cmpb $0x40, %ah\n"
    "    je 4f\n"
    "    jmp 12f\n"
    "11: cmpb $3, %cs:faultchd_drive_mode\n"
    "    jne 1f\n"
    "12: cmpb $0x3C, %ah\n"
    "    je 6f\n"
    "    cmpb $0x3D, %ah\n"
    "    jne 9f\n"
    "6:  call faultchd_slow_drive\n"
    "    jmp 2f\n"
    "5:  cmpb $0x3C, %ah\n"
    "    je 2f\n"
    "    cmpb $0x3D, %ah\n"
    "    je 2f\n"
    "    jmp 9f\n"
    "1:  cmpb $4, %cs:faultchd_drive_mode\n"
    "    jne 3f\n"
    "    cmpb $0x3C, %ah\n"
    "    je 2f\n"
    "    cmpb $0x3D, %ah\n"
    "    je 2f\n"
    "    jmp 4f\n"
    "3:  cmpb $2, %cs:faultchd_drive_mode\n"
    "    jne 9f\n"
    "4:  cmpb $0x40, %ah\n"
    "    jne 9f\n"
    "    cmpw $5, %bx\n"
    "    jb 9f\n"
    "2:  pushw %ax\n"
    "    pushw %di\n"
    "    movb %cs:faultchd_allowed, %ah\n"  // the answers allowed
    "    movb $2, %al\n"               // drive C:
    "    xorw %di, %di\n"              // write-protection violation
    "    int $0x24\n"
    "    incw %cs:faultchd_critical_errors\n"
    "    popw %di\n"
    "    cmpb $3, %al\n"
    "    popw %ax\n"
    "    jne 8f\n"
    "    incw %cs:faultchd_failed\n"
    "    movw $83, %ax\n"
    "    pushw %bp\n"
    "    movw %sp, %bp\n"
    "    orw $1, 6(%bp)\n"             // carry in the caller's FLAGS
    "    popw %bp\n"
    "    iretw\n"
    "8:  incw %cs:faultchd_other_answers\n"
    "9:  ljmp *%cs:faultchd_previous_int21\n"
    "\n"
    // Four BIOS ticks, with interrupts on so that the timer runs.
    "faultchd_slow_drive:\n"
    "    pushw %ax\n"
    "    pushw %bx\n"
    "    pushw %ds\n"
    "    sti\n"
    "    movw $0x40, %ax\n"
    "    movw %ax, %ds\n"
    "    movw 0x6C, %bx\n"
    "7:  movw 0x6C, %ax\n"
    "    subw %bx, %ax\n"
    "    cmpw $4, %ax\n"
    "    jb 7b\n"
    "    popw %ds\n"
    "    popw %bx\n"
    "    popw %ax\n"
    "    ret\n"
    ".globl faultchd_drive_mode, faultchd_allowed, faultchd_critical_errors, faultchd_failed, faultchd_other_answers\n"
    ".globl faultchd_previous_int21\n"
    "faultchd_drive_mode: .byte 0\n"
    "faultchd_allowed: .byte 0x38\n"
    ".balign 2\n"
    "faultchd_critical_errors: .word 0\n"
    "faultchd_failed: .word 0\n"
    "faultchd_other_answers: .word 0\n"
    "faultchd_previous_int21: .word 0, 0\n"
    ".code16gcc\n");
extern "C" void faultchd_int24();
extern "C" void faultchd_int21();
extern "C" const uint16_t faultchd_int24_calls, faultchd_critical_errors, faultchd_failed, faultchd_other_answers;

namespace {

far_address indos_flag;
uint16_t call_counter;

struct exec_parameters {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

const char empty_tail[2] = {0, '\r'};
const char blank_fcb[20] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

const char* hex4(char* buffer, uint16_t value) {
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) buffer[i] = digits[(value >> (12 - 4 * i)) & 15];
    buffer[4] = '\0';
    return buffer;
}

void set_indos(uint8_t value) {
    asm volatile("pushw %%fs\n\tmovw %0, %%fs\n\tmovb %2, %%fs:(%%bx)\n\tpopw %%fs"
                 :
                 : "r"(indos_flag.segment), "b"(indos_flag.offset), "q"(value)
                 : "memory");
}

// INT 66h with BX = the next count; the previous handler is a bare IRET.
void raise_66(uint16_t ax) {
    ++call_counter;
    asm volatile("int $0x66" : : "a"(ax), "b"(call_counter) : "memory", "cc");
}

// INT 66h with BX = 0: every call with the same AX makes the same message.
void raise_66_plain(uint16_t ax) {
    asm volatile("int $0x66" : : "a"(ax), "b"(0) : "memory", "cc");
}

void equal_calls(uint32_t count, const char* ax_text, bool busy) {
    uint16_t ax = read_hex_word(ax_text);
    if (busy) set_indos(1);
    for (uint32_t k = 0; k < count; ++k) raise_66_plain(ax);
    if (busy) set_indos(0);
}

void timed_calls(uint32_t count) {
    uint32_t start = bios_ticks();
    for (uint32_t k = 0; k < count; ++k) raise_66(0x0100);
    uint32_t took = bios_ticks() - start;
    write_decimal(standard_output(), count);
    write_text(standard_output(), " calls: ");
    write_decimal(standard_output(), took);
    write_text(standard_output(), " ticks\n");
}

void wait_ticks(uint32_t count) {
    uint32_t start = bios_ticks();
    while (bios_ticks() - start < count) {
    }
}

uint32_t vector_24() {
    uint32_t value = 0;
    for (uint16_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(peek_real_byte(0, static_cast<uint16_t>(0x90 + i))) << (8 * i);
    return value;
}

void print_number(const char* before, uint32_t value, const char* after) {
    write_text(standard_output(), before);
    write_decimal(standard_output(), value);
    write_text(standard_output(), after);
}

void exec_directly(const char* name) {
    exec_parameters parameters{0, near_offset(empty_tail), data_segment(), near_offset(blank_fcb),
                               data_segment(), near_offset(blank_fcb), data_segment()};
    dos_registers r = dos_function(0x4B00);
    r.dx = near_offset(name);
    r.bx = near_offset(&parameters);
    write_message(standard_output(), "exec %s: ", name);
    if (!dos_call(r)) {
        print_number("error ", r.ax, "\n");
        return;
    }
    r = dos_function(0x4D00);
    dos_call(r);
    char word[5];
    write_message(standard_output(), "return word %s\n", hex4(word, r.ax));
}

void rounds(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        raise_66(0x0100);
        set_indos(1);
        for (uint32_t held = 0; held < k % 4; ++held) raise_66(0x0200);
        set_indos(0);
    }
}

void vector_24_over_calls(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t before = vector_24();
        raise_66(0x0100);
        if (vector_24() != before) {
            print_number("int 24h vector changed by call ", k + 1, "\n");
            return;
        }
    }
    print_number("int 24h vector kept over ", count, " calls\n");
}

void catch_int24() {
    set_vector(0x24, far_address{near_offset(reinterpret_cast<const void*>(&faultchd_int24)), code_segment()});
}

// The counters live in the code segment, beside the handlers that count.
uint16_t code_word(const uint16_t& word) {
    uint16_t value;
    asm volatile("movw %%cs:(%%bx), %0" : "=r"(value) : "b"(near_offset(&word)));
    return value;
}

// INT 24h's AH bits 5, 4 and 3: ignore, retry and fail allowed.
void set_drive_mode(uint8_t mode, uint8_t allowed = 0x38) {
    asm volatile("movb %0, %%cs:faultchd_drive_mode\n\tmovb %1, %%cs:faultchd_allowed" : : "q"(mode), "q"(allowed) : "memory");
}

bool drive_hooked;

void play_drive(const char* mode) {
    if (texts_equal(mode, "fine")) {
        set_drive_mode(0);
        if (!drive_hooked) return;
        uint16_t offset, segment;
        asm volatile("movw %%cs:faultchd_previous_int21, %0\n\tmovw %%cs:faultchd_previous_int21+2, %1"
                     : "=r"(offset), "=r"(segment));
        set_vector(0x21, far_address{offset, segment});
        drive_hooked = false;
        print_number("critical errors ", code_word(faultchd_critical_errors), "");
        print_number(", answered fail ", code_word(faultchd_failed), "");
        print_number(", otherwise ", code_word(faultchd_other_answers), "");
        print_number(", our int 24h handler ran ", code_word(faultchd_int24_calls), " time(s)\n");
        return;
    }
    if (!drive_hooked) {
        far_address previous = get_vector(0x21);
        asm volatile("movw %0, %%cs:faultchd_previous_int21\n\tmovw %1, %%cs:faultchd_previous_int21+2"
                     : : "r"(previous.offset), "r"(previous.segment) : "memory");
        set_vector(0x21, far_address{near_offset(reinterpret_cast<const void*>(&faultchd_int21)), code_segment()});
        drive_hooked = true;
    }
    if (texts_equal(mode, "opens-nofail")) {
        set_drive_mode(1, 0x30);
    } else {
        set_drive_mode(texts_equal(mode, "opens")        ? 1
                       : texts_equal(mode, "slow-opens") ? 3
                       : texts_equal(mode, "gone")       ? 4
                       : texts_equal(mode, "slow-gone")  ? 5
                                                         : 2);
    }
}

void create_file(const char* name) {
    dos_registers r = dos_function(0x3C00);
    r.dx = near_offset(name);
    write_message(standard_output(), "create %s: ", name);
    if (dos_call(r)) {
        uint16_t handle = r.ax;
        r = dos_function(0x3E00);
        r.bx = handle;
        dos_call(r);
        write_text(standard_output(), "ok");
    } else {
        print_number("error ", r.ax, "");
    }
    print_number(", our int 24h handler ran ", code_word(faultchd_int24_calls), " time(s)\n");
}

// The handles taken by "handles take": opens of NUL until DOS has no handle left.
uint16_t taken_handles[20];
uint16_t taken_count;

void take_every_handle() {
    dos_registers r = dos_function(0x3D00);
    r.dx = near_offset("NUL");
    for (; taken_count < 20; ++taken_count) {
        r.ax = 0x3D00;
        if (!dos_call(r)) break;
        taken_handles[taken_count] = r.ax;
    }
    print_number("handles taken, then error ", r.ax, "\n");  // how many differs from DOS to DOS
}

void free_taken_handles() {
    while (taken_count > 0) {
        dos_registers r = dos_function(0x3E00);
        r.bx = taken_handles[--taken_count];
        dos_call(r);
    }
}

}  // namespace

int program_main(int argc, char** argv) {
    indos_flag = indos_flag_address();
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        bool has_one = i + 1 < argc;
        if (texts_equal(word, "exec") && has_one) {
            exec_directly(argv[++i]);
        } else if (texts_equal(word, "rounds") && has_one) {
            rounds(read_decimal(argv[++i]));
        } else if (texts_equal(word, "vector24") && has_one) {
            vector_24_over_calls(read_decimal(argv[++i]));
        } else if ((texts_equal(word, "calls") || texts_equal(word, "busycalls")) && i + 2 < argc) {
            equal_calls(read_decimal(argv[i + 1]), argv[i + 2], texts_equal(word, "busycalls"));
            i += 2;
        } else if (texts_equal(word, "timed") && has_one) {
            timed_calls(read_decimal(argv[++i]));
        } else if (texts_equal(word, "wait") && has_one) {
            wait_ticks(read_decimal(argv[++i]));
        } else if (texts_equal(word, "catch24")) {
            catch_int24();
        } else if (texts_equal(word, "create") && has_one) {
            create_file(argv[++i]);
        } else if (texts_equal(word, "handles") && has_one) {
            if (texts_equal(argv[++i], "take")) {
                take_every_handle();
            } else {
                free_taken_handles();
            }
        } else if (texts_equal(word, "drive") && has_one) {
            play_drive(argv[++i]);
        } else if (texts_equal(word, "exit") && has_one) {
            play_drive("fine");
            return read_int(argv[++i]);
        } else {
            write_message(standard_output(), "unknown word %s\n", word);
            play_drive("fine");
            return 100;
        }
    }
    play_drive("fine");
    return 0;
}
