// Where the interception entries live and which stack they run on.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

extern "C" {
extern const uint16_t hook_entry_table[8];
extern uint16_t interception_stack_offset;
extern uint16_t interception_stack_segment;
}

far_address interception_entry(int slot) {
    uint16_t offset;
    // The table lies in the code segment.
    asm volatile("movw %%cs:(%%bx), %0" : "=r"(offset) : "b"(reinterpret_cast<uint32_t>(&hook_entry_table[slot])));
    return far_address{offset, code_segment()};
}

void set_interception_stack(char* last_byte) {
    interception_stack_offset = static_cast<uint16_t>(reinterpret_cast<uint32_t>(last_byte));
    interception_stack_segment = data_segment();
}
