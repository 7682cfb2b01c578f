// Pieces of the DOS platform shared by its own files and by the DOS test programs.
#pragma once

#include <cstdint>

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
extern uint16_t dgroup_segment;  // in the code segment: read it with read_code_word
}

uint16_t data_segment();
uint16_t code_segment();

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
void set_environment_copy(char* copy);

// Resizes our memory block to end `data_bytes` into the data segment, or as near
// as DOS allows; the heap may grow up to there. Returns the bytes now usable.
uint32_t resize_memory_block(uint32_t data_bytes);
