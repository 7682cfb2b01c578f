// The clock of the marks on the simulated machine: the time since the run began,
// a call's duration from the BIOS ticks and the timer chip's part of a tick, and
// midnight, where the BIOS count starts again from 0.
#include "intercept/message_marks.h"

#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"

#include "platform/host/host_control.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string duration(clock_reading started, clock_reading ended) {
    char text[24];
    duration_text(text, started, ended);
    return text;
}

TEST(MessageMarks, DurationsFromTicksAndTheTimersPart) {
    struct duration_case {
        clock_reading started, ended;
        const char* text;
    };
    const duration_case cases[] = {
        {{10, 0}, {10, 0}, "0.000000"},
        {{10, 0}, {10, 1193}, "0.000999"},           // 1 193 clocks of 1 193 182 a second
        {{10, 0}, {19, 0x8000}, "0.521791"},         // nine ticks and a half
        {{10, 0x8000}, {11, 0}, "0.027462"},         // half a tick, across a tick
        {{10, 100}, {10, 50}, "0.000000"},           // a reading a little early: no time, not an hour
        {{0x1800AF, 0}, {1, 0}, "0.109850"},         // two ticks across midnight
        {{0, 0}, {0x10000, 0}, "3599.597"},          // past the timer's 32-bit clocks: to the millisecond
    };
    for (const auto& c : cases) {
        std::string text = duration(c.started, c.ended);
        EXPECT_EQ(text.substr(0, std::string(c.text).size()), c.text) << c.text;
    }
}

TEST(MessageMarks, TheTimeSinceTheRunBegan) {
    host_reset("marks");
    auto set_ticks = [](uint32_t ticks) {
        for (uint16_t k = 0; k < 4; ++k) host_poke(0x40, static_cast<uint16_t>(0x6C + k), static_cast<uint8_t>(ticks >> (8 * k)));
    };
    set_ticks(1000);
    host_set_timer_part(0);
    start_run_clock();
    char text[24];
    set_ticks(1018);
    host_set_timer_part(0x3000);
    run_time_text(text, read_clock());
    EXPECT_STREQ(text, "0.998");  // 18 ticks and 3/16 of one: 0.98866 + 0.01030 s, cut to the ms
    set_ticks(1000 + 655);
    host_set_timer_part(0);
    run_time_text(text, read_clock());
    EXPECT_STREQ(text, "35.976");
}

// The program's name from its memory block, in brackets: as text, and as a format,
// where each '%' doubles so that the formatter writes it once.
TEST(MessageMarks, TheProgramsNameAsTextAndAsAFormat) {
    struct name_case {
        const char* name;  // up to 8 characters at 8 in the block's control block
        const char* text;
        const char* format;
    };
    const name_case cases[] = {
        {"ARGS", "[ARGS] ", "[ARGS] "},
        {"A%B", "[A%B] ", "[A%%B] "},
        {"%%%%%%%%", "[%%%%%%%%] ", "[%%%%%%%%%%%%%%%%] "},
        {"TCHILD~1", "[TCHILD~1] ", "[TCHILD~1] "},
    };
    constexpr uint16_t sda = 0x0300, psp = 0x2000;
    for (const auto& c : cases) {
        host_reset("marks-program");
        critical_error_flag = far_address{0, sda};
        host_poke(sda, 0x10, psp & 0xFF);
        host_poke(sda, 0x11, psp >> 8);
        for (uint16_t k = 0; k < 8; ++k) host_poke(psp - 1, static_cast<uint16_t>(8 + k), 0);
        for (uint16_t k = 0; c.name[k] != '\0'; ++k) host_poke(psp - 1, static_cast<uint16_t>(8 + k), static_cast<uint8_t>(c.name[k]));
        message_marks = mark_program;
        char text[marks_room];
        put_marks(text, clock_reading{}, false);
        EXPECT_STREQ(text, c.text) << c.name;
        put_marks(text, clock_reading{}, true);
        EXPECT_STREQ(text, c.format) << c.name;
    }
    message_marks = 0;
    critical_error_flag = far_address{0, 0};
}

}  // namespace
