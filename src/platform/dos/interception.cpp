// Where the interception entries live and which stack they run on.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

extern "C" {
extern const uint16_t hook_entry_table[8];
extern uint16_t interception_stack_offset;
extern uint16_t interception_stack_segment;
}

namespace {

// The layout of an entry block (hook_entries.S).
constexpr uint16_t entry_name = 0x0A;
constexpr uint16_t entry_name_bytes = 8;
constexpr uint16_t entry_jump_segment = 0x1A;

uint16_t read_code_word(uint16_t offset) {
    uint16_t word;
    asm volatile("movw %%cs:(%%bx), %0" : "=r"(word) : "b"(static_cast<uint32_t>(offset)));
    return word;
}

void write_code_byte(uint16_t offset, uint8_t byte) {
    asm volatile("movb %0, %%cs:(%%bx)" : : "q"(byte), "b"(static_cast<uint32_t>(offset)) : "memory");
}

void write_code_word(uint16_t offset, uint16_t word) {
    asm volatile("movw %0, %%cs:(%%bx)" : : "r"(word), "b"(static_cast<uint32_t>(offset)) : "memory");
}

}  // namespace

far_address interception_entry(int slot, far_address previous) {
    // The table lies in the code segment, and so do the blocks it names.
    uint16_t block = read_code_word(static_cast<uint16_t>(reinterpret_cast<uint32_t>(&hook_entry_table[slot])));
    for (uint16_t i = 0; i < entry_name_bytes; ++i) {
        write_code_byte(static_cast<uint16_t>(block + entry_name + i),
                        peek_real_byte(previous.segment, static_cast<uint16_t>(entry_name + i)));
    }
    write_code_word(static_cast<uint16_t>(block + entry_jump_segment), code_segment());
    return far_address{0, static_cast<uint16_t>(code_segment() + block / 16)};
}

void set_interception_stack(char* last_byte) {
    interception_stack_offset = static_cast<uint16_t>(reinterpret_cast<uint32_t>(last_byte));
    interception_stack_segment = data_segment();
}
