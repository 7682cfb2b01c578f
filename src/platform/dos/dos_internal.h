// Pieces of the DOS platform shared by its own files and by the DOS test programs.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct dos_registers {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

constexpr uint16_t carry_flag = 0x0001;

// Routines written in assembly take their arguments on the stack, whatever
// register convention the compiled code uses.
#define stack_arguments __attribute__((regparm(0)))

extern "C" {
stack_arguments void dos_int21(dos_registers* r);
stack_arguments void dos_int21_through(dos_registers* r, uint16_t offset, uint16_t segment);
stack_arguments int32_t dos_exec(const char* path, void* parameter_block);
void dos_int23_handler();
stack_arguments void dos_set_previous_int23(uint16_t offset, uint16_t segment);
extern uint16_t dos_psp_segment;
extern uint16_t dgroup_segment;  // in the code segment
}

uint16_t data_segment();
uint16_t code_segment();

// Stores into real-mode memory at segment:offset, through FS (compiled code keeps
// DS, ES and SS on the data segment).
[[gnu::always_inline]] inline void poke_real_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %1, %%fs\n\tmovb %2, %%fs:(%%bx)" : : "b"(offset), "r"(segment), "q"(value) : "memory");
}

[[gnu::always_inline]] inline void poke_real_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %1, %%fs\n\tmovw %2, %%fs:(%%bx)" : : "b"(offset), "r"(segment), "r"(value) : "memory");
}

// A data pointer's offset in the data segment: compiled code holds pointers in
// 32 bits, of which DOS wants the low 16.
[[gnu::always_inline]] inline uint16_t near_offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p));
}

// The command tail as DOS passed it, without the count byte and the CR.
const char* dos_command_tail();

// Registers for INT 21h function `ax`, with DS and ES on our data segment.
dos_registers dos_function(uint16_t ax);

// Runs INT 21h with the registers given; true when the carry flag came back clear.
bool dos_call(dos_registers& r);

// ---- Between the start-up and the resident part --------------------------------

constexpr int dos_max_words = 64;
constexpr int dos_word_storage_size = 130;

// The command-line words, kept for the whole run.
extern char dos_word_storage[dos_word_storage_size];
extern char* dos_words[dos_max_words];

void heap_begin(char* start);
extern char* heap_next;     // where heap_take takes from
extern uint32_t heap_limit;  // offset one past the last usable heap byte (up to 10000h)
void set_environment_copy(char* copy);

// Resizes the memory block that holds our code and data to end `data_bytes` into
// the data segment, or as near as DOS allows; the heap may grow up to there.
// Returns the bytes now usable.
uint32_t resize_memory_block(uint32_t data_bytes);

// Gives a memory block back to DOS (INT 21h 49h).
void release_block(uint16_t block);

// INT 21h as found before any hook, and a call of it with AX and BX that returns
// the AX it gives back, or -1 on carry: the strategy and link calls around a
// child's start go straight there, so that the hooks never see them.
extern far_address plain_int21;
int32_t plain_memory_call(uint16_t ax, uint16_t bx = 0);

struct memory_strategy {
    int32_t strategy;  // 5800h; -1 when DOS has no such call
    int32_t link;      // 5802h; -1 when DOS has no upper memory link
};
memory_strategy current_strategy();
void put_back_strategy(const memory_strategy& found);

// The block that the start-up moved code and data to, or 0 (see move_to_work_block).
extern uint16_t work_block;

// A memory block's size in paragraphs, from its control block (the paragraph before
// it, the size at 3).
uint16_t memory_block_size(uint16_t block);

// Memory where our code ran is written over with its own bytes before DOS gets it
// back. An emulator that translates code (QEMU, the dynamic cores of PC emulators)
// keeps a page's translations until a store lands on their bytes, and until then
// takes a slow path for every store to the page: a child whose data and stack come
// to lie where our start-up ran would pay that on each store (SORT under FreeDOS in
// QEMU ran 2.6 times slower for it). The bytes stay what they were.
extern "C" {
extern char __code_end[];
stack_arguments void dos_copy_paragraphs(uint16_t to_segment, uint16_t from_segment, uint16_t paragraphs);
}
void note_code_ran_at(uint16_t segment);              // our whole code ran from segment:0
void rewrite_code_pages(uint16_t from, uint16_t to);  // paragraphs [from, to) that are given back

// Where the resident part goes: its code to code_target:0, the data
// [data_from, data_from + data_bytes) to the same offsets in data_target. The
// blocks named in left_blocks are given back once it runs there; kept_block, when
// not 0, shrinks to kept_paragraphs before a child starts.
struct residence {
    uint16_t code_target, code_bytes;
    uint16_t data_target, data_from, data_bytes;
    uint16_t kept_block, kept_paragraphs;
    uint16_t left_blocks[2];
};

// Takes the upper blocks that the resident part goes to (the code [0, code_bytes)
// and the data from `data_from` to a heap that ends at `heap_end`), and when our
// PSP and environment go up too, builds the new PSP and makes it current.
// Start-up code: it runs before the move.
residence plan_residence(uint32_t heap_end, uint16_t code_bytes, uint16_t data_from);

// The program, code and the data up to `data_end` (the stack and what the heap
// holds) as they are, moves into a block of conventional memory that holds the
// code and a whole data segment, and its own block shrinks to the PSP, leaving the
// room after it free for the resident part. True when it moved; nothing changes
// when no such block exists.
bool move_to_work_block(uint32_t data_end);
