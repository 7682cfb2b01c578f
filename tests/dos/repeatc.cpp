// A driver for the start-up benchmark: REPEATC count program [tail]  runs `program`
// `count` times with the rest of the command line as its tail, and prints the BIOS
// ticks (18.2 a second) that the runs took, then the last run's return word.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

// The command tail after its first `words` words, from the blank that follows them,
// as a shell hands a tail over.
const char* tail_after_words(const char* tail, int words) {
    for (int i = 0; i < words; ++i) {
        while (*tail == ' ' || *tail == '\t') ++tail;
        while (*tail != '\0' && *tail != ' ' && *tail != '\t') ++tail;
    }
    return tail;
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 3) return 2;
    uint32_t count = read_decimal(argv[1]);
    const char* tail = tail_after_words(dos_command_tail(), 2);
    int32_t result = 0;
    uint32_t start = bios_ticks();
    for (uint32_t i = 0; i < count; ++i) {
        bool missing = false;
        result = execute_program(argv[2], tail, &missing);
    }
    write_decimal(standard_output(), bios_ticks() - start);
    write_text(standard_output(), "\n");
    write_decimal(standard_output(), static_cast<uint32_t>(result));
    write_text(standard_output(), "\n");
    return 0;
}
