// The interception path's C++ code on the host, for an instruction profile: the
// matcher, the log sink, the formatter and the DOS text streams, compiled as 32-bit
// code with the DOS build's code generation and run under callgrind. The DOS calls
// and the real-mode memory reads are stand-ins here; their own cost, and that of the
// assembly entry, only DOSBox shows (bench/dos_speed.sh).
//   host_profile count message    message: five, real, plain or one
// (bench/host_profile.sh builds and runs it.)
#include "config/rule_table.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"
#include "platform/dos/dos_streams.h"
#include "platform/platform.h"
#include "platform/report.h"

namespace {

uint8_t real_memory[0x110000];

uint8_t* real_at(uint16_t segment, uint16_t offset) { return real_memory + segment * 16u + offset; }

struct message {
    const char* name;
    const char* params;  // the rule's parameter buffer: format, then operands, NUL apart
    int operands;
};

// As the loader stores them: a format's \n is already a line feed.
const message messages[] = {
    {"five", "\"call %04X %04X %04X from %04X:%04X %s\n\"\0ax\0bx\0cx\0cs\0ip\0dsdx", 6},
    {"real", "\"int %X ax=%04X\n\"\0intno\0ax", 2},
    {"plain", "\"message 01\n\"", 0},
    {"one", "\"x\"", 0},
};

bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

[[gnu::noinline]] void run(const rule* table, long count) {
    for (long i = 0; i < count; ++i) match_rules(table);
}

}  // namespace

extern const char program_name[] = "mirvex";

uint8_t peek_real_byte(uint16_t segment, uint16_t offset) { return *real_at(segment, offset); }

void read_real_bytes(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t count) {
    __builtin_memcpy(destination, real_at(segment, offset), count);
}

uint16_t read_real_text(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t limit) {
    const uint8_t* from = real_at(segment, offset);
    uint16_t n = 0;
    while (n < limit && from[n] != 0) ++n;
    __builtin_memcpy(destination, from, n);
    return n;
}

far_address indos_flag_address() { return {0x0050, 0x0100}; }
far_address swappable_data_area() { return {0x0051, 0x0100}; }
extern "C" void guard_critical_errors() {}
extern "C" void unguard_critical_errors() {}

// Every handle call succeeds; a write takes all its bytes, an open gives handle 5.
bool handle_call(uint16_t function, uint16_t, uint16_t cx, uint16_t, uint16_t* ax) {
    *ax = function == 0x4000 ? cx : 5;
    return true;
}

// The host's C library calls main with its arguments on the stack, whatever the
// register convention of the rest.
[[gnu::regparm(0)]] int main(int argc, char** argv) {
    if (argc < 3) return 2;
    long count = 0;
    for (const char* digit = argv[1]; *digit != '\0'; ++digit) count = count * 10 + (*digit - '0');
    const message* chosen = nullptr;
    for (const message& m : messages) {
        if (same(m.name, argv[2])) chosen = &m;
    }
    if (chosen == nullptr) return 2;

    static char params[256];
    __builtin_memcpy(params, chosen->params, sizeof params < 200 ? sizeof params : 200);
    rule table[2];
    clear_rule(table[0]);
    clear_rule(table[1]);
    table[0].format = params;
    const char* at = params;
    for (int n = 1; n <= chosen->operands; ++n) {
        at += __builtin_strlen(at) + 1;
        set_operand(table[0], n, at);
    }

    const char path[] = "C:\\GAMES\\SAVE.DAT";
    __builtin_memcpy(real_at(0x2000, 0x0100), path, sizeof path);
    snapshot = register_snapshot{};
    snapshot.ax = 0x0102;
    snapshot.bx = 0x0304;
    snapshot.cx = 0x0506;
    snapshot.cs = 0x07ED;
    snapshot.ip = 0x018A;
    snapshot.ds = 0x2000;
    snapshot.dx = 0x0100;
    snapshot.intno = 0x66;
    log_file_name = "LOG.TXT";
    run(table, count);
    return 0;
}
