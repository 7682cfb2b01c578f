// Test runner: runs the command line in CMD.TXT (line 1 the program, line 2 its
// command tail) with standard output in OUT.TXT and standard error in ERR.TXT, and
// writes the return word to RC.TXT as four hexadecimal digits (or "FAIL"). A third
// line "int23" first installs a Ctrl-C handler that marks byte 0040:00F0 with 23h
// and returns, so that a test can see which handler a Ctrl-C reached; a word "lh"
// on that line starts the program as DOSBox's LH does (upper memory linked, high
// memory first), and puts back the strategy and link afterwards; "hold N" takes
// all of upper memory but N paragraphs (decimal) for the time of the run, so that
// the program finds little room there. An argument,
// such as "E:\", names the directory of these files instead of the current one.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

asm(".section .text\n"
    "runner_int23:\n"
    "    pushw %ds\n"
    "    pushw $0x40\n"
    "    popw %ds\n"
    "    movb $0x23, 0xF0\n"
    "    popw %ds\n"
    "    iretw\n");
extern "C" void runner_int23();

namespace {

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

bool redirect(const char* path, uint16_t target) {
    dos_registers r = dos_function(0x3C00);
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

void write_hex_word(text_stream* out, uint16_t value) {
    const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) stream_put(out, digits[(value >> shift) & 15]);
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
    if (options[0] == 'i') {
        set_vector(0x23, far_address{static_cast<uint16_t>(reinterpret_cast<uint32_t>(&runner_int23)), code_segment()});
    }
    if (!redirect(in_file_directory("OUT.TXT"), 1) || !redirect(in_file_directory("ERR.TXT"), 2)) return 98;
    bool load_high = has_word(options, "lh");
    uint16_t held = 0;
    for (const char* at = options; *at != '\0'; ++at) {
        if (at[0] == 'h' && at[1] == 'o' && at[2] == 'l' && at[3] == 'd' && at[4] == ' ') {
            held = hold_upper_memory(static_cast<uint16_t>(read_decimal(at + 5)));
        }
    }
    uint16_t strategy = memory_call(0x5800, 0);
    uint16_t link = memory_call(0x5802, 0) & 0xFF;
    if (load_high) {
        memory_call(0x5803, 1);
        memory_call(0x5801, 0x80);
    }
    bool missing;
    int32_t result = execute_program(program, tail, &missing);
    if (load_high) {
        memory_call(0x5801, strategy);
        memory_call(0x5803, link);
    }
    release(held);
    text_stream* out = stream_open(in_file_directory("RC.TXT"), open_mode::write);
    if (out == nullptr) return 97;
    if (result < 0) {
        write_text(out, "FAIL");
    } else {
        write_hex_word(out, static_cast<uint16_t>(result));
    }
    stream_close(out);
    return 0;
}
