// The idle points' hooks (idle_entry.S): INT 13h, INT 08h and INT 28h, installed in
// that order and removed in the other. Their previous vectors are kept in the
// code segment, where the entries find them.
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"

extern "C" {
void idle_entry_08();
void idle_entry_13();
void idle_entry_28();
extern far_address idle_previous_08;
extern far_address idle_previous_13;
extern far_address idle_previous_28;
extern idle_work idle_at_rest;
}

namespace {

constexpr uint8_t timer_vector = 0x08;
constexpr uint8_t disk_vector = 0x13;
constexpr uint8_t dos_idle_vector = 0x28;

bool hooked;

void hook_vector(uint8_t number, void (*entry)(), far_address* previous) {
    uint16_t code = code_segment();
    far_address found = get_vector(number);
    auto at = near_offset(previous);
    poke_real_word(code, at, found.offset);
    poke_real_word(code, static_cast<uint16_t>(at + 2), found.segment);
    set_vector(number, far_address{near_offset(reinterpret_cast<const void*>(entry)), code});
}

void unhook_vector(uint8_t number, const far_address* previous) {
    uint16_t code = code_segment();
    auto at = near_offset(previous);
    auto word_at = [code](uint16_t offset) {
        return static_cast<uint16_t>(peek_real_byte(code, offset) | peek_real_byte(code, static_cast<uint16_t>(offset + 1)) << 8);
    };
    set_vector(number, far_address{word_at(at), word_at(static_cast<uint16_t>(at + 2))});
}

}  // namespace

void install_idle_points(idle_work at_rest) {
    idle_at_rest = at_rest;
    hooked = !log_reopening || at_rest != nullptr;
    if (!hooked) return;
    hook_vector(disk_vector, idle_entry_13, &idle_previous_13);
    hook_vector(timer_vector, idle_entry_08, &idle_previous_08);
    hook_vector(dos_idle_vector, idle_entry_28, &idle_previous_28);
}

void remove_idle_points() {
    if (!hooked) return;
    unhook_vector(dos_idle_vector, &idle_previous_28);
    unhook_vector(timer_vector, &idle_previous_08);
    unhook_vector(disk_vector, &idle_previous_13);
    hooked = false;
}
