// Runs a program with little memory, to see how it copes:
//   SQUEEZE PARAS SPARE FILL PROGRAM [TAIL]
// PROGRAM is loaded into a memory block of exactly PARAS paragraphs (decimal), with
// an environment that holds one variable, FILL=xxx..., of FILL characters in all
// (at most 1000). SPARE paragraphs (0 for none) stay free in a block of their own,
// for a child that PROGRAM starts. The rest of the command line is PROGRAM's tail.
// The exit code is the program's; 90 and above when the memory cannot be arranged
// or the program cannot be started (with a line on standard error).
//
// How: every free block is allocated, a small block low in memory is given back
// for the environment (DOS places it first fit), and the top of the largest block
// is given back as two free blocks with one allocated paragraph between them: SPARE
// paragraphs, then PARAS paragraphs at the very top. DOS loads PROGRAM into the
// largest free block, all of it, when the program asks for as much as it can get.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

namespace {

constexpr uint16_t environment_paras = 128;
constexpr int max_blocks = 32;
constexpr uint16_t max_fill = 1000;

struct exec_block {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

uint16_t low_block;
uint16_t blocks[max_blocks];
int block_count;
char environment_area[max_fill + 32];
char tail_block[128];
char blank_fcb[20] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

uint16_t decimal(const char* text) {
    uint16_t value = 0;
    while (*text >= '0' && *text <= '9') value = static_cast<uint16_t>(value * 10 + (*text++ - '0'));
    return value;
}

// INT 21h 48h; 0 when it fails.
uint16_t allocate(uint16_t paras) {
    dos_registers r = dos_function(0x4800);
    r.bx = paras;
    return dos_call(r) ? r.ax : 0;
}

uint16_t largest_free_block() {
    dos_registers r = dos_function(0x4800);
    r.bx = 0xFFFF;
    dos_call(r);
    return r.bx;
}

bool resize(uint16_t segment, uint16_t paras) {
    dos_registers r = dos_function(0x4A00);
    r.es = segment;
    r.bx = paras;
    return dos_call(r);
}

void release(uint16_t segment) {
    dos_registers r = dos_function(0x4900);
    r.es = segment;
    dos_call(r);
}

int give_up(const char* why, int code) {
    write_message(standard_error(), "squeeze: %s\n", why);
    if (low_block != 0) release(low_block);
    for (int i = 0; i < block_count; ++i) release(blocks[i]);
    return code;
}

// The text after the first `words` words of the command tail.
const char* after_words(const char* tail, int words) {
    for (int i = 0; i < words; ++i) {
        while (is_blank_or_tab(*tail)) ++tail;
        while (*tail != '\0' && !is_blank_or_tab(*tail)) ++tail;
    }
    return tail;
}

// FILL=xxx... and the empty entry, at a paragraph boundary; returns its segment.
uint16_t build_environment(uint16_t fill) {
    uint32_t at = (reinterpret_cast<uint32_t>(environment_area) + 15) & ~15u;
    char* text = reinterpret_cast<char*>(at);
    const char name[] = "FILL=";
    uint16_t n = 0;
    for (; name[n] != '\0'; ++n) text[n] = name[n];
    while (n < fill) text[n++] = 'x';
    text[n++] = '\0';
    text[n] = '\0';
    return static_cast<uint16_t>(data_segment() + at / 16);
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 5) return give_up("usage: SQUEEZE PARAS SPARE FILL PROGRAM [TAIL]", 90);
    uint16_t program_paras = decimal(argv[1]);
    uint16_t spare_paras = decimal(argv[2]);
    uint16_t fill = decimal(argv[3]);
    if (fill > max_fill) fill = max_fill;
    if (fill < 5) fill = 5;

    uint16_t largest_size = 0;
    low_block = allocate(environment_paras);
    if (low_block == 0) return give_up("no room for the environment block", 91);
    while (block_count < max_blocks) {
        uint16_t size = largest_free_block();
        if (size == 0) break;
        uint16_t segment = allocate(size);
        if (segment == 0) break;
        if (block_count == 0) largest_size = size;
        blocks[block_count++] = segment;
    }
    // Only now, or the loop would take the freed top back.
    uint32_t top_paras = program_paras + 1u + (spare_paras != 0 ? spare_paras + 3u : 0u);
    if (block_count == 0 || largest_size <= top_paras) return give_up("not enough memory", 92);
    if (!resize(blocks[0], static_cast<uint16_t>(largest_size - top_paras))) {
        return give_up("cannot shrink the largest block", 92);
    }
    if (spare_paras != 0) {
        uint16_t spare = allocate(spare_paras);  // first fit: the bottom of the freed top
        uint16_t separator = allocate(1);
        if (spare == 0 || separator == 0 || block_count >= max_blocks) return give_up("cannot split the top", 92);
        blocks[block_count++] = separator;
        release(spare);
    }
    release(low_block);
    low_block = 0;

    const char* tail = after_words(dos_command_tail(), 4);
    uint16_t n = text_copy_cut(tail_block + 1, tail, 126);
    tail_block[0] = static_cast<char>(n);
    tail_block[n + 1] = '\r';
    exec_block parameters{build_environment(fill), near_offset(tail_block), data_segment(),
                          near_offset(blank_fcb),  data_segment(),          near_offset(blank_fcb),
                          data_segment()};
    if (dos_exec(argv[4], &parameters) != 0) return give_up("the program could not be started", 93);
    dos_registers r = dos_function(0x4D00);
    dos_call(r);
    for (int i = 0; i < block_count; ++i) release(blocks[i]);
    return r.ax & 0xFF;
}
