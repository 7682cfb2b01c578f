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

}  // namespace

far_address interception_entry(int slot, far_address previous) {
    // The table lies in the code segment, and so do the blocks it names.
    uint16_t code = code_segment();
    auto at = static_cast<uint16_t>(reinterpret_cast<uint32_t>(&hook_entry_table[slot]));
    auto block = static_cast<uint16_t>(peek_real_byte(code, at) | peek_real_byte(code, static_cast<uint16_t>(at + 1)) << 8);
    for (uint16_t i = 0; i < entry_name_bytes; ++i) {
        poke_real_byte(code, static_cast<uint16_t>(block + entry_name + i),
                       peek_real_byte(previous.segment, static_cast<uint16_t>(entry_name + i)));
    }
    poke_real_word(code, static_cast<uint16_t>(block + entry_jump_segment), code);
    return far_address{0, static_cast<uint16_t>(code + block / 16)};
}

void set_interception_stack(char* last_byte) {
    interception_stack_offset = static_cast<uint16_t>(reinterpret_cast<uint32_t>(last_byte));
    interception_stack_segment = data_segment();
}

extern "C" {
void xms_entry();
}

far_address xms_monitor_entry() {
    return far_address{near_offset(reinterpret_cast<const void*>(&xms_entry)), code_segment()};
}

void write_real_word(uint16_t segment, uint16_t offset, uint16_t value) { poke_real_word(segment, offset, value); }

extern "C" {
void stop_entry_21();
extern far_address stop_chained_vector;
extern far_address stop_dos_vector;
}

far_address stop_entry(far_address previous) {
    stop_chained_vector = previous;
    stop_dos_vector = plain_int21;
    return far_address{near_offset(reinterpret_cast<const void*>(&stop_entry_21)), code_segment()};
}
