// A check of the monitor's clock (read_clock, linked in): CLOCKCHK count  reads it
// `count` times with interrupts on, then once more across a tick with interrupts
// off, from the last sixteenth of a tick until an eighth into the next: the tick's
// interrupt waits at the PIC all that time, and the readings must count the tick
// from the counter's wrap on. Every reading must come at or after the one before
// it and less than a tick later, and a tick must show many places inside it.
// Prints "ok ticks=T places=P blocked=B" (ticks passed, distinct places seen inside
// one tick, readings made with the tick waiting) or the first fault.
// CLOCKCHK digits  prints the marks' seconds (put_fixed_point) of a table of
// values, one a line, as "units/decimals=text length".
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

constexpr uint32_t clocks_a_tick = 0x10000;

// The timer's clocks from `from` to `to`; negative when `to` comes first. Readings
// here lie within a few ticks of each other.
int32_t clocks_from(const clock_reading& from, const clock_reading& to) {
    return static_cast<int32_t>((to.ticks - from.ticks) * clocks_a_tick) + to.into_tick - from.into_tick;
}

bool report_fault(const char* what, const clock_reading& before, const clock_reading& after) {
    text_stream* out = standard_output();
    write_text(out, what);
    write_figure(out, ": ", before.ticks);
    write_figure(out, "+", before.into_tick);
    write_figure(out, " then ", after.ticks);
    write_figure(out, "+", after.into_tick);
    write_text(out, "\n");
    return false;
}

// The next reading against the one before it: in order, less than a tick later.
bool in_order(const clock_reading& before, const clock_reading& after) {
    int32_t step = clocks_from(before, after);
    if (step < 0) return report_fault("backwards", before, after);
    if (step >= static_cast<int32_t>(clocks_a_tick)) return report_fault("jumped", before, after);
    return true;
}

void interrupts_off() { asm volatile("cli" ::: "memory"); }
void interrupts_on() { asm volatile("sti" ::: "memory"); }

// Readings with interrupts off from late in a tick into the next one; false at a
// fault. `blocked`: the readings after the wrap, while the tick's interrupt waits.
bool across_a_blocked_tick(uint16_t& blocked) {
    clock_reading last = read_clock();
    while (last.into_tick < 0xF000 || last.into_tick > 0xF800) last = read_clock();
    interrupts_off();
    const clock_reading first = read_clock();
    bool fine = true;
    blocked = 0;
    while (fine) {
        clock_reading now = read_clock();
        fine = in_order(last, now);
        last = now;
        if (now.ticks != first.ticks) {
            ++blocked;
            if (now.into_tick >= 0x2000) break;
        }
    }
    interrupts_on();
    if (!fine) return false;
    if (last.ticks != first.ticks + 1) return report_fault("tick not counted", first, last);
    // Once the interrupt is taken the count holds that tick itself.
    clock_reading after = read_clock();
    return in_order(last, after);
}

void print_fixed_points() {
    struct fixed_point_case {
        uint32_t units;
        uint16_t decimals;
    };
    const fixed_point_case cases[] = {{0, 3}, {5, 3}, {999, 3}, {1000, 3}, {12345, 3}, {120, 6},
                                      {1000000, 6}, {3599597000u, 6}, {0xFFFFFFFFu, 3}, {7, 0}};
    text_stream* out = standard_output();
    for (const fixed_point_case& c : cases) {
        char text[16];
        uint16_t n = put_fixed_point(text, c.units, c.decimals);
        write_figure(out, "", c.units);
        write_figure(out, "/", c.decimals);
        write_text(out, "=");
        write_text(out, text);
        write_figure(out, " ", n);
        write_text(out, "\n");
    }
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (texts_equal(argv[1], "digits")) {
        print_fixed_points();
        return 0;
    }
    uint32_t count = read_decimal(argv[1]);
    clock_reading first = read_clock();
    clock_reading last = first;
    uint16_t places = 0;
    uint16_t places_this_tick = 0;
    for (uint32_t i = 0; i < count; ++i) {
        clock_reading now = read_clock();
        if (!in_order(last, now)) return 1;
        if (now.ticks != last.ticks) {
            places_this_tick = 0;
        } else if (now.into_tick != last.into_tick) {
            ++places_this_tick;
            if (places_this_tick > places) places = places_this_tick;
        }
        last = now;
    }
    uint16_t blocked = 0;
    if (!across_a_blocked_tick(blocked)) return 1;
    text_stream* out = standard_output();
    write_figure(out, "ok ticks=", last.ticks - first.ticks);
    write_figure(out, " places=", places);
    write_figure(out, " blocked=", blocked);
    write_text(out, "\n");
    return 0;
}
