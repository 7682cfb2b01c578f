// The cost of one typical log message, into the held-text area and to a stream.
#include "intercept/formatter.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Both loops format the same message from the same operand words, so their times differ by where
// the text goes: a local array, or a memory stream replaced every 10000 messages.
constexpr const char typical_format[] = "INT 21 AH=%04X file %s handle %d mode %c\n";

void prepare_words(uint16_t* words) {
    std::strcpy(text_slot_ring[3], "C:\\GAMES\\LEVEL01.DAT");
    // The word for %s is first_slot_word + 3, which must match the ring index filled above.
    const uint16_t values[operand_words] = {0x3D02, first_slot_word + 3, 5, 'r', 0, 0, 0};
    std::memcpy(words, values, sizeof values);
}

void BM_FormatToBuffer(benchmark::State& state) {
    uint16_t words[operand_words];
    prepare_words(words);
    char area[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_to_buffer(area, sizeof area, typical_format, words));
        // The line above keeps only the returned value alive; this makes the stores into area
        // count as observed.
        benchmark::ClobberMemory();
    }
    state.SetLabel("per message");
}
BENCHMARK(BM_FormatToBuffer);

void BM_FormatToStream(benchmark::State& state) {
    host_reset("/tmp/mirvex-scratch/bench_formatter");
    uint16_t words[operand_words];
    prepare_words(words);
    // Null only until the first pass, where messages is 0 and 0 % 10000 == 0 opens a stream before
    // formatting.
    text_stream* stream = nullptr;
    int64_t messages = 0;
    for (auto _ : state) {
        // A fresh stream now and then keeps its text from growing without end.
        if (messages++ % 10000 == 0) {
            // Resetting the host and opening the stream stay out of the measured time.
            state.PauseTiming();
            host_reset("/tmp/mirvex-scratch/bench_formatter");
            stream = host_memory_stream(1 << 20);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(format_to_file(stream, typical_format, words));
    }
    state.SetLabel("per message");
}
BENCHMARK(BM_FormatToStream);

}  // namespace

BENCHMARK_MAIN();
