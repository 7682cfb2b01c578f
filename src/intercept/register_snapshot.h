// The registers of the interrupted program at the interrupt, as the hook entry saw them.
#pragma once

#include <cstddef>
#include <cstdint>

// The first thirteen words lie in the order of the hook entry's register frame
// (lowest address first), so that the entry copies them in one block.
struct register_snapshot {
    uint16_t es, ds, di, si, bp, sp, bx, dx, cx, ax;
    uint16_t ip, cs, flags;
    uint16_t ss;
    int16_t intno;
};

static_assert(offsetof(register_snapshot, es) == 0);
static_assert(offsetof(register_snapshot, ax) == 18);
static_assert(offsetof(register_snapshot, flags) == 24);
static_assert(offsetof(register_snapshot, ss) == 26);
static_assert(offsetof(register_snapshot, intno) == 28);
static_assert(sizeof(register_snapshot) == 30);

constexpr int frame_words = 13;

// The bits of `flags` that the results of calls read.
constexpr uint16_t carry_bit = 0x0001;
constexpr uint16_t zero_bit = 0x0040;

extern register_snapshot snapshot;
