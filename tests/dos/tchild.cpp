// A child program for the end-to-end tests; its first word says what to do:
//   exit N      end with exit code N (decimal)
//   args        print each word in brackets, then the raw command tail
//   print TEXT  print the words after "print", separated by blanks
//   mem         print the largest free memory block in bytes
//   where       print the paragraph of its PSP, then the largest free block
//   upper       print the largest free upper memory block in bytes (0 without any)
//   hog N       take N paragraphs of upper memory for good: a block whose owner
//               is DOS (0008h), as a driver loaded high leaves it
//   parent      print the paragraph of its parent's PSP and whether that PSP
//               starts with INT 20h (CD 20), as every PSP does
//   int23       clear byte 0040:00F0, raise INT 23h, then print whether the
//               test runner's Ctrl-C handler marked that byte
//   pause N     wait half a second N times, each through INT 15h 86h
//   poll        ask INT 21h 0Bh (input status) for ever, as a game waiting for a
//               key does; with "hook", first point INT 1Ch at a handler of its own
//               (only the monitor's stop ends it, and must put the vector back)
//   hang N      ask INT 21h 0Bh N times, then loop for ever without a DOS call,
//               as a program that hangs the machine after its last call
//   cat         copy standard input (handle 0) to standard output to its end
//   getenv NAME print the value of the environment variable NAME, or "(none)"
//   vector NN   print the vector of interrupt NN (hexadecimal) as SSSS:OOOO
//   exterr      open a file that does not exist, then print what INT 21h 59h (get
//               extended error) says of it: the error, class, action and locus
//   ctrlc       put Ctrl-C into the BIOS keyboard buffer (INT 16h 05h), ask DOS for its
//               version, then print "after": with BREAK ON, DOS finds the Ctrl-C; with
//               "catch", through a handler of its own, which counts its calls and the
//               PSP that was current then, printed after ("after 1 own": its own PSP);
//               with "break" also, it turns BREAK ON itself, and back as it was at the end
//   noisy       as a game: video mode 13h, its own timer interrupt (chained to the one
//               it found) at four times the rate, the speaker on; then asks INT 21h
//               0Bh for ever (only the monitor's stop ends it)
//   machine     print the BIOS's video mode, the speaker's two bits of port 61h and
//               whether counter 0 of the timer runs at the BIOS's rate (its count
//               seen above 8000h over three ticks) or faster
//   ems         print whether the INT 67h vector's segment names an EMS driver
//               ("EMMXXXX0" at offset 0Ah), as programs test for EMS
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

// An interrupt handler that only returns, in the code segment.
asm(".section .text\n.code16gcc\ntchild_tick_handler: iretw\n");
extern "C" void tchild_tick_handler();

// A timer interrupt of the program's own that goes on to the one it found.
asm(".section .text\n.code16gcc\n.globl tchild_timer_previous\n"
    "tchild_timer_handler: ljmp *%cs:tchild_timer_previous\n"
    ".balign 2\ntchild_timer_previous: .word 0, 0\n");
extern "C" void tchild_timer_handler();

// A Ctrl-C handler that counts its calls (in the code segment) and lets DOS go on;
// it notes the current PSP that DOS had when it called.
asm(".section .text\n.code16gcc\n.globl tchild_break_count, tchild_break_psp\n"
    "tchild_break_handler: incw %cs:tchild_break_count\n"
    "pushw %ax\npushw %bx\nmovb $0x51, %ah\nint $0x21\nmovw %bx, %cs:tchild_break_psp\npopw %bx\npopw %ax\n"
    "clc\niretw\n"
    "tchild_break_count: .word 0\ntchild_break_psp: .word 0\n");
extern "C" void tchild_break_handler();

void write_hex_word(text_stream* out, uint16_t value) {
    char text[5];
    for (int i = 0; i < 4; ++i) text[i] = "0123456789ABCDEF"[(value >> (12 - 4 * i)) & 0xF];
    text[4] = '\0';
    write_text(out, text);
}

void hook_timer_tick() {
    set_vector(0x1C, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&tchild_tick_handler)), code_segment()});
}

uint32_t largest_free_block() {
    dos_registers r = dos_function(0x4800);
    r.bx = 0xFFFF;
    dos_call(r);
    return static_cast<uint32_t>(r.bx) * 16;
}

bool ems_driver_named_at_vector() {
    far_address vector = get_vector(0x67);
    const char name[] = "EMMXXXX0";
    for (uint16_t i = 0; i < 8; ++i) {
        if (peek_real_byte(vector.segment, static_cast<uint16_t>(0x0A + i)) != static_cast<uint8_t>(name[i])) return false;
    }
    return true;
}

// INT 21h `ax` with BX, the upper memory link on and upper memory only; the
// strategy and link are put back afterwards. Returns the registers.
dos_registers in_upper_memory(uint16_t ax, uint16_t bx) {
    dos_registers r = dos_function(0x5800);
    dos_call(r);
    uint16_t strategy = r.ax;
    r = dos_function(0x5802);
    dos_call(r);
    uint16_t link = r.ax & 0xFF;
    r = dos_function(0x5803);
    r.bx = 1;
    bool linked = dos_call(r);
    r = dos_function(0x5801);
    r.bx = 0x40;
    dos_call(r);
    dos_registers result = dos_function(ax);
    result.bx = bx;
    if (linked) {
        dos_call(result);
    } else {
        result.flags = carry_flag;
        result.bx = 0;
    }
    r = dos_function(0x5801);
    r.bx = strategy;
    dos_call(r);
    r = dos_function(0x5803);
    r.bx = link;
    dos_call(r);
    return result;
}

void write_word_line(text_stream* out, uint32_t value) {
    write_decimal(out, value);
    write_text(out, "\n");
}

}  // namespace

int program_main(int argc, char** argv) {
    text_stream* out = standard_output();
    if (argc < 2) return 0;
    const char* command = argv[1];
    if (texts_equal(command, "exit") && argc > 2) return read_int(argv[2]);
    if (texts_equal(command, "poll")) {
        if (argc > 2 && texts_equal(argv[2], "hook")) hook_timer_tick();
        for (;;) {
            dos_registers r = dos_function(0x0B00);
            dos_call(r);
        }
    }
    if (texts_equal(command, "hang") && argc > 2) {
        for (uint32_t k = read_decimal(argv[2]); k > 0; --k) {
            dos_registers r = dos_function(0x0B00);
            dos_call(r);
        }
        for (;;) asm volatile("" ::: "memory");
    }
    if (texts_equal(command, "cat")) {
        char buffer[64];
        for (;;) {
            dos_registers r = dos_function(0x3F00);
            r.cx = sizeof buffer;
            r.dx = near_offset(buffer);
            if (!dos_call(r) || r.ax == 0) return 0;
            uint16_t n = r.ax;
            r = dos_function(0x4000);
            r.bx = 1;
            r.cx = n;
            r.dx = near_offset(buffer);
            dos_call(r);
        }
    }
    if (texts_equal(command, "getenv") && argc > 2) {
        const char* value = environment_value(argv[2]);
        write_message(out, "%s\n", value != nullptr ? value : "(none)");
        return 0;
    }
    if (texts_equal(command, "vector") && argc > 2) {
        far_address v = get_vector(static_cast<uint8_t>(read_hex_word(argv[2])));
        write_hex_word(out, v.segment);
        write_text(out, ":");
        write_hex_word(out, v.offset);
        write_text(out, "\n");
        return 0;
    }
    if (texts_equal(command, "args")) {
        for (int i = 1; i < argc; ++i) write_message(out, "[%s]", argv[i]);
        write_message(out, "\ntail=[%s]\n", dos_command_tail());
        return 0;
    }
    if (texts_equal(command, "print")) {
        for (int i = 2; i < argc; ++i) write_message(out, i > 2 ? " %s" : "%s", argv[i]);
        write_text(out, "\n");
        return 0;
    }
    if (texts_equal(command, "mem")) {
        write_decimal(out, largest_free_block());
        write_text(out, "\n");
        return 0;
    }
    if (texts_equal(command, "pause") && argc > 2) {
        for (int k = read_int(argv[2]); k > 0; --k) {
            // CX:DX microseconds: 500 000 = 0007:A120h.
            uint16_t ax = 0x8600, cx = 0x0007, dx = 0xA120;
            asm volatile("int $0x15" : "+a"(ax), "+c"(cx), "+d"(dx) : : "memory", "cc");
        }
        return 0;
    }
    if (texts_equal(command, "noisy")) {
        set_video_mode(0x13);
        far_address previous = get_vector(0x08);
        asm volatile("movw %0, %%cs:tchild_timer_previous\n\tmovw %1, %%cs:tchild_timer_previous+2"
                     : : "r"(previous.offset), "r"(previous.segment) : "memory");
        set_vector(0x08, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&tchild_timer_handler)), code_segment()});
        asm volatile("pushfw\n\tcli\n\tmovb $0x36, %%al\n\toutb %%al, $0x43\n\txorb %%al, %%al\n\toutb %%al, $0x40\n\t"
                     "movb $0x40, %%al\n\toutb %%al, $0x40\n\tpopfw\n\t"
                     "inb $0x61, %%al\n\torb $3, %%al\n\toutb %%al, $0x61" : : : "eax", "cc");
        for (;;) {
            dos_registers r = dos_function(0x0B00);
            dos_call(r);
        }
    }
    if (texts_equal(command, "machine")) {
        uint16_t highest = 0;
        uint8_t speaker;
        // Read for three ticks of the BIOS, whatever a port read costs: every count
        // of several of the counter's rounds is passed.
        uint16_t start = bios_tick_word();
        while (static_cast<uint16_t>(bios_tick_word() - start) < 3) {
            uint16_t count;
            asm volatile("pushfw\n\tcli\n\txorb %%al, %%al\n\toutb %%al, $0x43\n\tinb $0x40, %%al\n\tmovb %%al, %%ah\n\t"
                         "inb $0x40, %%al\n\txchgb %%al, %%ah\n\tpopfw" : "=a"(count) : : "cc");
            if (count > highest) highest = count;
        }
        asm volatile("inb $0x61, %%al" : "=a"(speaker));
        write_text(out, "mode=");
        write_hex_word(out, bios_video_mode());
        write_text(out, " speaker=");
        write_decimal(out, speaker & 3);
        write_text(out, highest > 0x8000 ? " timer=bios\n" : " timer=fast\n");
        return 0;
    }
    if (texts_equal(command, "ctrlc")) {
        bool catching = argc > 2 && texts_equal(argv[2], "catch");
        bool breaking = argc > 3 && texts_equal(argv[3], "break");
        dos_registers state = dos_function(0x3300);
        dos_call(state);
        if (breaking) {
            dos_registers on = dos_function(0x3301);
            on.dx = 1;
            dos_call(on);
        }
        if (catching) set_vector(0x23, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&tchild_break_handler)), code_segment()});
        uint16_t ax = 0x0500, cx = 0x2E03;
        asm volatile("int $0x16" : "+a"(ax), "+c"(cx) : : "memory", "cc");
        dos_registers r = dos_function(0x3000);
        dos_call(r);
        write_text(out, "after");
        if (catching) {
            uint16_t count, psp;
            asm volatile("movw %%cs:tchild_break_count, %0\n\tmovw %%cs:tchild_break_psp, %1" : "=r"(count), "=r"(psp));
            write_text(out, " ");
            write_decimal(out, count);
            write_text(out, psp == dos_psp_segment ? " own" : psp == 0 ? "" : " other");
        }
        write_text(out, "\n");
        if (breaking) {
            dos_registers back = dos_function(0x3301);
            back.dx = state.dx & 0xFF;
            dos_call(back);
        }
        return 0;
    }
    if (texts_equal(command, "exterr")) {
        dos_registers r = dos_function(0x3D00);
        r.dx = near_offset("NOSUCH.XYZ");
        dos_call(r);
        uint16_t ax = 0x5900, bx = 0, cx = 0, dx = 0;
        asm volatile("pushw %%ds\n\tpushw %%es\n\tpushw %%si\n\tpushw %%di\n\tpushw %%bp\n\tint $0x21\n\t"
                     "popw %%bp\n\tpopw %%di\n\tpopw %%si\n\tpopw %%es\n\tpopw %%ds"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory", "cc");
        const uint16_t facts[4] = {ax, static_cast<uint16_t>(bx >> 8), static_cast<uint16_t>(bx & 0xFF),
                                   static_cast<uint16_t>(cx >> 8)};
        const char* names[4] = {"error=", " class=", " action=", " locus="};
        for (int i = 0; i < 4; ++i) {
            write_text(out, names[i]);
            write_decimal(out, facts[i]);
        }
        write_text(out, "\n");
        return 0;
    }
    if (texts_equal(command, "where")) {
        write_decimal(out, dos_psp_segment);
        write_text(out, " ");
        write_decimal(out, largest_free_block());
        write_text(out, "\n");
        return 0;
    }
    if (texts_equal(command, "upper")) {
        dos_registers r = in_upper_memory(0x4800, 0xFFFF);  // fails, with the largest block in BX
        write_word_line(out, static_cast<uint32_t>(r.bx) * 16);
        return 0;
    }
    if (texts_equal(command, "hog") && argc > 2) {
        dos_registers r = in_upper_memory(0x4800, static_cast<uint16_t>(read_decimal(argv[2])));
        if ((r.flags & carry_flag) != 0) return 1;
        asm volatile("movw %0, %%fs\n\tmovw $8, %%fs:1" : : "r"(static_cast<uint16_t>(r.ax - 1)) : "memory");
        write_word_line(out, r.ax);
        return 0;
    }
    if (texts_equal(command, "parent")) {
        uint16_t parent = static_cast<uint16_t>(peek_real_byte(dos_psp_segment, 0x16) |
                                                peek_real_byte(dos_psp_segment, 0x17) << 8);
        write_decimal(out, parent);
        bool is_psp = peek_real_byte(parent, 0) == 0xCD && peek_real_byte(parent, 1) == 0x20;
        write_text(out, is_psp ? " psp\n" : " not a psp\n");
        return 0;
    }
    if (texts_equal(command, "int23")) {
        asm volatile("pushw %%ds; pushw $0x40; popw %%ds; movb $0, 0xF0; popw %%ds" ::: "memory");
        asm volatile("int $0x23" ::: "memory");
        write_text(out, peek_real_byte(0x40, 0xF0) == 0x23 ? "int23 reached the runner's handler\n"
                                                           : "int23 did not reach the runner's handler\n");
        return 0;
    }
    if (texts_equal(command, "ems")) {
        write_text(out, ems_driver_named_at_vector() ? "EMS found\n" : "EMS not found\n");
        return 0;
    }
    write_message(out, "unknown command %s\n", command);
    return 100;
}
