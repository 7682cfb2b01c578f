// Values shared by REGSWEEP.EXE, which makes the calls, and the end-to-end test of the
// interception, which works out the log they must give: the registers of the
// transparency sweep and the bytes of the memory-operand area.
#pragma once

#include <cstdint>

constexpr int sweep_calls = 24;
constexpr uint16_t sweep_words[12] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x0001, 0xAAAA,
                                      0x5555, 0x1234, 0xFEDC, 0x00FF, 0xFF00, 0x0F0F};

// Register `reg` of call `call`: a mix of edge values that changes from call to call.
constexpr uint16_t sweep_word(int call, int reg) {
    uint16_t mix = (reg & 1) != 0 ? static_cast<uint16_t>(call * 0x0101) : 0;
    return static_cast<uint16_t>(sweep_words[(call + reg * 5) % 12] ^ mix);
}

// Every fourth call has DS:SI on a text.
constexpr bool is_text_call(int call) { return call % 4 == 3; }

constexpr uint16_t sweep_flags(int call) {
    uint16_t flags = 0x0002;
    if (call & 1) flags |= 0x0001;
    if (call & 2) flags |= 0x0040;
    if (call & 4) flags |= 0x0080;
    if (call & 8) flags |= 0x0800;
    if (call & 16) flags |= 0x0014;
    if (call % 3 == 1) flags |= 0x0400;
    return flags;
}

// Byte k of the area that the memory operands read.
inline uint8_t area_byte(int k) {
    const char before_and_after[] = "0123456789abcdefghij";
    const uint8_t odd[] = {0x01, 0x1F, 0x20, 0x7F, 0x80, 0xFF, 'x', 'y', 'z', 0x00};
    if (k < 20) return static_cast<uint8_t>(before_and_after[k]);
    if (k < 30) return odd[k - 20];
    return static_cast<uint8_t>(k * 37);
}
