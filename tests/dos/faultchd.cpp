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
//   catch24      points INT 24h at a handler of ours that answers "fail" and counts
//                its calls (put back when the program ends, from the PSP)
//   create NAME  INT 21h 3Ch for NAME, then 3Eh; prints "create NAME: ok" or
//                "create NAME: error N", and how often our INT 24h handler ran
//   exit N       end at once with exit code N (decimal)
// Between setting and clearing the InDOS byte the script makes no DOS call of its own.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

asm(".section .text\n"
    "faultchd_int24:\n"
    "    incw %cs:faultchd_int24_calls\n"
    "    movb $3, %al\n"
    "    iret\n"
    ".globl faultchd_int24_calls\n"
    "faultchd_int24_calls: .word 0\n");
extern "C" void faultchd_int24();
extern "C" uint16_t faultchd_int24_calls;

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
    uint16_t calls;
    asm volatile("movw %%cs:faultchd_int24_calls, %0" : "=r"(calls));
    print_number(", int 24h handler ran ", calls, " time(s)\n");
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
        } else if (texts_equal(word, "catch24")) {
            catch_int24();
        } else if (texts_equal(word, "create") && has_one) {
            create_file(argv[++i]);
        } else if (texts_equal(word, "exit") && has_one) {
            return read_int(argv[++i]);
        } else {
            write_message(standard_output(), "unknown word %s\n", word);
            return 100;
        }
    }
    return 0;
}
