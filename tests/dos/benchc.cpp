// A child for the benchmarks: BENCHC count int  makes `count` calls to INT 66h
// (a bare IRET in DOSBox) with AX = 0102h; BENCHC count path  the same with
// BX = 0304h, CX = 0506h and DS:DX on a 17-character path, as a file call has them;
// BENCHC count file  opens BENCH.TXT for appending, writes a short line and closes
// it, `count` times; BENCHC count kept  creates BENCH.TXT once and writes the same
// line `count` times, one DOS write each, as a program that keeps its file open does.
// BENCHC count spin  runs `count` thousand rounds of arithmetic with no call at all, so that
// a slowdown of the machine itself (not of calls) shows beside the others.
// BENCHC count out  writes the line `count` times to handle 1, one DOS write each, as
// SORT writes its output; BENCHC count resize  resizes its own memory block `count` times,
// a paragraph up and down in turn, as a C runtime's growing heap does.
// It prints the BIOS ticks (18.2 a second) that the loop took. BENCHC 0 clock prints
// the tick count itself, so that a batch can time the program it runs between two.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

void call_interrupt() {
    asm volatile("movw $0x0102, %%ax\n\tint $0x66" ::: "eax", "memory");
}

const char file_path[] = "C:\\GAMES\\SAVE.DAT";
static_assert(sizeof file_path - 1 == 17);

void call_with_path() {
    asm volatile("movw $0x0102, %%ax\n\tmovw $0x0304, %%bx\n\tmovw $0x0506, %%cx\n\tint $0x66"
                 :
                 : "d"(near_offset(file_path))
                 : "eax", "ebx", "ecx", "memory");
}

void append_line() {
    text_stream* file = stream_open("BENCH.TXT", open_mode::append);
    if (file == nullptr) return;
    write_text(file, "int 66 ax=0102\n");
    stream_close(file);
}

const char kept_line[] = "int 66 ax=0102\r\n";  // the line the benchmarks' rule logs

// One DOS write per line, no stream buffer: the floor that a logged message is held to.
void write_lines_to_kept_file(uint32_t count) {
    uint16_t handle;
    if (!handle_call(0x3C00, 0, 0, near_offset("BENCH.TXT"), &handle)) return;
    uint16_t ignored;
    for (uint32_t i = 0; i < count; ++i) handle_call(0x4000, handle, sizeof kept_line - 1, near_offset(kept_line), &ignored);
    handle_call(0x3E00, handle, 0, 0, &ignored);
}

void write_lines_to_output(uint32_t count) {
    uint16_t ignored;
    for (uint32_t i = 0; i < count; ++i) handle_call(0x4000, 1, sizeof kept_line - 1, near_offset(kept_line), &ignored);
}

void resize_own_block(uint32_t count) {
    dos_registers r = dos_function(0x6200);
    dos_call(r);
    uint16_t psp = r.bx;
    uint16_t paragraphs;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:3, %0" : "=r"(paragraphs) : "r"(static_cast<uint16_t>(psp - 1)));
    for (uint32_t i = 0; i < count; ++i) {
        r = dos_function(0x4A00);
        r.es = psp;
        r.bx = static_cast<uint16_t>(paragraphs - (i & 1));
        dos_call(r);
    }
}

uint32_t spin_round(uint32_t seed) {
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        asm volatile("" : "+r"(seed));
    }
    return seed;
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 3) return 2;
    uint32_t count = read_decimal(argv[1]);
    bool file = texts_equal(argv[2], "file");
    bool path = texts_equal(argv[2], "path");
    bool clock = texts_equal(argv[2], "clock");
    bool kept = texts_equal(argv[2], "kept");
    bool spin = texts_equal(argv[2], "spin");
    uint32_t start = clock ? 0 : bios_ticks();
    bool out = texts_equal(argv[2], "out");
    bool resize = texts_equal(argv[2], "resize");
    if (kept) write_lines_to_kept_file(count);
    if (out) write_lines_to_output(count);
    if (resize) resize_own_block(count);
    if (kept || clock || out || resize) count = 0;
    uint32_t seed = 1;
    if (spin) {
        for (uint32_t i = 0; i < count; ++i) seed = spin_round(seed);
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (file) {
            append_line();
        } else if (path) {
            call_with_path();
        } else {
            call_interrupt();
        }
    }
    write_decimal(standard_output(), bios_ticks() - start);
    write_text(standard_output(), "\n");
    return seed == 0 ? 1 : 0;
}
