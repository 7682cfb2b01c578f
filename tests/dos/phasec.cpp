// A child for the speed benchmark that times single phases of a logged message in
// the monitor's own code, linked in, without any interception around them:
//   PHASEC count format   the file-call message of the benchmark into a text area
//   PHASEC count operands the operands ax, bx, cx, cs, ip and dsdx evaluated
//   PHASEC count clock    the clock read (the BIOS tick count and the timer chip)
//   PHASEC count port     one read of the PIC's mask register (port 21h)
//   PHASEC count portout  one write of the PIC's register choice (port 20h, 0Ah: the
//                         request register, which the BIOS leaves chosen)
//   PHASEC count name     the current program's name from its memory block
//   PHASEC count time     the time since the start, "S.mmm", from one reading
//   PHASEC count duration the duration between two readings, "S.uuuuuu"
//   PHASEC count none     the empty loop
// It prints the BIOS ticks (18.2 a second) that the loop took.
#include "platform/dos/dos_internal.h"
#include "intercept/file_names.h"
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/message_marks.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

const char file_path[] = "C:\\GAMES\\SAVE.DAT";
const char* const operands[] = {"ax", "bx", "cx", "cs", "ip", "dsdx"};

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 3) return 2;
    uint32_t count = read_decimal(argv[1]);
    bool format = texts_equal(argv[2], "format");
    bool evaluate = texts_equal(argv[2], "operands");
    bool clock = texts_equal(argv[2], "clock");
    bool port = texts_equal(argv[2], "port");
    bool port_out = texts_equal(argv[2], "portout");
    bool name = texts_equal(argv[2], "name");
    bool time = texts_equal(argv[2], "time");
    bool duration = texts_equal(argv[2], "duration");
    dos_busy();  // finds DOS's record of the current process
    start_run_clock();
    clock_reading earlier = read_clock();
    clock_reading later = earlier;
    later.ticks += 3;
    static char area[256];
    const uint16_t words[operand_words] = {0x0102, 0x0304, 0x0506, 0x134F, 0x01B4, first_slot_word, 0};
    text_copy_cut(text_slot_ring[0], file_path, text_slot_size - 1);
    snapshot.ds = data_segment();
    snapshot.dx = near_offset(file_path);
    uint32_t start = bios_ticks();
    for (uint32_t i = 0; i < count; ++i) {
        if (format) format_to_buffer(area, sizeof area, "call %04X %04X %04X from %04X:%04X %s\n", words);
        if (evaluate) {
            for (const char* operand : operands) evaluate_operand(operand);
        }
        if (clock) earlier = read_clock();
        if (port) asm volatile("inb $0x21, %%al" ::: "eax");
        if (port_out) asm volatile("movb $0x0A, %%al\n\toutb %%al, $0x20" ::: "eax");
        if (name) process_name(area, current_process());
        if (time) run_time_text(area, later);
        if (duration) duration_text(area, earlier, later);
    }
    write_decimal(standard_output(), bios_ticks() - start);
    write_text(standard_output(), "\n");
    return 0;
}
