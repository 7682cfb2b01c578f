// A child program for the end-to-end tests; its first word says what to do:
//   exit N      end with exit code N (decimal)
//   args        print each word in brackets, then the raw command tail
//   print TEXT  print the words after "print", separated by blanks
//   mem         print the largest free memory block in bytes
//   where       print the paragraph of its PSP, then the largest free block
//   int23       clear byte 0040:00F0, raise INT 23h, then print whether the
//               test runner's Ctrl-C handler marked that byte
//   ems         print whether the INT 67h vector's segment names an EMS driver
//               ("EMMXXXX0" at offset 0Ah), as programs test for EMS
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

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

}  // namespace

int program_main(int argc, char** argv) {
    text_stream* out = standard_output();
    if (argc < 2) return 0;
    const char* command = argv[1];
    if (texts_equal(command, "exit") && argc > 2) return read_int(argv[2]);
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
    if (texts_equal(command, "where")) {
        write_decimal(out, dos_psp_segment);
        write_text(out, " ");
        write_decimal(out, largest_free_block());
        write_text(out, "\n");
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
