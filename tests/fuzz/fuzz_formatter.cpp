// Arbitrary formats and words through both operations. The text area ends exactly at
// the end of its heap block and is followed by a guard, so an overrun is caught both
// by ASan and by the guard check.
#include "intercept/formatter.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "../common/host_test_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t guard_size = 16;
constexpr char guard_byte = '\x5a';

// Returns the characters of a complete expansion, or an empty string for a cut one.
std::string check_buffer(const char* format, const uint16_t* words, uint16_t room) {
    std::unique_ptr<char[]> block(new char[room + guard_size]);
    std::memset(block.get(), guard_byte, room + guard_size);
    int16_t count = format_to_buffer(block.get(), room, format, words);
    for (size_t i = room; i < room + guard_size; ++i) {
        if (block[i] != guard_byte) std::abort();
    }
    if (room == 0) return std::string();
    // A NUL within the room, and a count that never claims more than was written.
    if (std::memchr(block.get(), '\0', room) == nullptr) std::abort();
    if (count >= 0 && count > room - 1) std::abort();
    if (count >= 0 && block[count] != '\0') std::abort();

    // The room is the block's very end: ASan reports any write past it.
    std::unique_ptr<char[]> tight(new char[room]);
    format_to_buffer(tight.get(), room, format, words);
    return count >= 0 ? std::string(block.get(), count) : std::string();
}

// Far texts find text in the low 128 KB, NUL-terminated every 251 bytes.
void fill_machine() {
    host_reset("/tmp/mirvex-scratch/fuzz_formatter");
    uint8_t* memory = host_memory();
    for (size_t i = 0; i < 0x20000; ++i) memory[i] = i % 251 == 250 ? 0 : static_cast<uint8_t>('!' + i % 90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool machine_ready = false;
    if (!machine_ready) {
        fill_machine();
        for (int k = 0; k < text_slot_count; ++k) std::memset(text_slot_ring[k], 'a' + k, k * 12);
        machine_ready = true;
    }
    // Input: room (2 bytes), seven words (14 bytes), then the format.
    if (size < 16) return 0;
    uint16_t room = static_cast<uint16_t>((data[0] | data[1] << 8) % 1024);
    std::unique_ptr<uint16_t[]> words(new uint16_t[operand_words]);
    for (int i = 0; i < operand_words; ++i) words[i] = static_cast<uint16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);
    std::unique_ptr<char[]> format(new char[size - 16 + 1]);
    std::memcpy(format.get(), data + 16, size - 16);
    format[size - 16] = '\0';

    std::string buffered = check_buffer(format.get(), words.get(), room);

    // Both operations produce the same characters when neither was cut short.
    text_stream* stream = host_memory_stream(4096);
    int16_t count = format_to_file(stream, format.get(), words.get());
    if (!buffered.empty() && count >= 0 && crlf(buffered) != host_memory_stream_text(stream)) std::abort();
    // The machine keeps each memory stream; start over now and then to bound memory.
    static int runs = 0;
    if (++runs % 4096 == 0) {
        fill_machine();
    }
    return 0;
}
