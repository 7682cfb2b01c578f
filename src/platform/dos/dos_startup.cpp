// The program start-up: the memory block, the copy of the environment and the
// command-line words. None of this is needed once the configuration is loaded,
// so it is linked with the start-up code that the resident part leaves behind.
#include "platform/command_words.h"
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

extern "C" char __heap_start[];

extern "C" uint8_t last_error_in_sda;

namespace {

char tail_text[128];
char no_program_path[1];

// DOS 3 and later put the program's path after the environment; from 3.10 on
// the record of the last error is in the swappable data area (critical_error.S).
bool dos_version_3_or_later() {
    dos_registers r = dos_function(0x3000);
    dos_call(r);
    uint8_t major = static_cast<uint8_t>(r.ax & 0xFF);
    uint8_t minor = static_cast<uint8_t>(r.ax >> 8);
    last_error_in_sda = major > 3 || (major == 3 && minor >= 10) ? 1 : 0;
    return major >= 3;
}

// DOS gave us what the header asks for; take what a 64 KB data segment can use,
// or as much of it as follows our block.
void size_memory_block() {
    heap_begin(__heap_start);
    resize_memory_block(0x10000);
}

// The environment lives in its own segment; copy it, and the program path that
// DOS 3 puts after it, into our heap so that the rest of the program can use
// near texts. The result is the program path, or an empty text.
char* copy_environment() {
    uint16_t segment = static_cast<uint16_t>(peek_real_byte(dos_psp_segment, 0x2C) |
                                             peek_real_byte(dos_psp_segment, 0x2D) << 8);
    if (segment == 0) return no_program_path;
    uint16_t n = 0;  // the NUL that ends the variables
    while (n < 0x7FFF && !(peek_real_byte(segment, n) == 0 && (n == 0 || peek_real_byte(segment, n - 1) == 0))) ++n;
    uint16_t size = static_cast<uint16_t>(n + 1);
    bool with_path = dos_version_3_or_later();
    if (with_path) {
        size = static_cast<uint16_t>(size + 2);  // the word count before the path
        while (size < 0x7FFF && peek_real_byte(segment, size) != 0) ++size;
        ++size;
    }
    char* copy = static_cast<char*>(heap_take(size));
    if (copy == nullptr) return no_program_path;
    for (uint16_t i = 0; i < size; ++i) copy[i] = static_cast<char>(peek_real_byte(segment, i));
    set_environment_copy(copy);
    return with_path ? copy + n + 3 : no_program_path;
}

void read_command_tail() {
    uint16_t count = peek_real_byte(dos_psp_segment, 0x80);
    if (count > 126) count = 126;
    uint16_t n = 0;
    for (; n < count; ++n) {
        char c = static_cast<char>(peek_real_byte(dos_psp_segment, static_cast<uint16_t>(0x81 + n)));
        if (c == '\r') break;
        tail_text[n] = c;
    }
    tail_text[n] = '\0';
}

}  // namespace

handle_facts current_handle_facts(uint16_t handle) {
    // The handle table's size and far address in the PSP (Ralf Brown's Interrupt
    // List, INT 21h 26h): a word at 32h, then offset and segment at 34h.
    auto word_at = [](uint16_t offset) {
        return static_cast<uint16_t>(peek_real_byte(dos_psp_segment, offset) |
                                     peek_real_byte(dos_psp_segment, static_cast<uint16_t>(offset + 1)) << 8);
    };
    handle_facts facts{0xFF, 0};
    if (handle >= word_at(0x32)) return facts;
    uint8_t number = read_real_byte(word_at(0x36), word_at(0x34), handle);
    dos_registers r = dos_function(0x4400);
    r.bx = handle;
    if (number == 0xFF || !dos_call(r)) return facts;
    return handle_facts{number, r.dx};
}

extern "C" [[noreturn]] void dos_start() {
    size_memory_block();
    dos_words[0] = copy_environment();
    read_command_tail();
    int argc = split_command_tail(tail_text, dos_word_storage, dos_words, dos_max_words);
    program_exit(static_cast<uint16_t>(program_main(argc, dos_words)));
}

const char* dos_command_tail() { return tail_text; }

// The entry `name=...` is cut out of the environment block in place: what follows
// it moves down, the word count and program path after the variables with it,
// and the block's end is cleared.
void drop_inherited_variable(const char* name) {
    uint16_t segment = static_cast<uint16_t>(peek_real_byte(dos_psp_segment, 0x2C) |
                                             peek_real_byte(dos_psp_segment, 0x2D) << 8);
    if (segment == 0) return;
    uint16_t size_paragraphs = static_cast<uint16_t>(peek_real_byte(static_cast<uint16_t>(segment - 1), 3) |
                                                     peek_real_byte(static_cast<uint16_t>(segment - 1), 4) << 8);
    uint16_t size = size_paragraphs >= 0x800 ? 0x7FFF : static_cast<uint16_t>(size_paragraphs * 16);
    uint16_t entry = 0;
    while (entry < size && peek_real_byte(segment, entry) != 0) {
        uint16_t end = entry;
        while (end < size && peek_real_byte(segment, end) != 0) ++end;
        uint16_t n = 0;
        while (name[n] != '\0' && peek_real_byte(segment, static_cast<uint16_t>(entry + n)) == static_cast<uint8_t>(name[n])) ++n;
        if (name[n] == '\0' && peek_real_byte(segment, static_cast<uint16_t>(entry + n)) == '=' && end < size) {
            auto cut = static_cast<uint16_t>(end + 1 - entry);
            for (uint16_t i = entry; i < size; ++i) {
                uint16_t from = static_cast<uint16_t>(i + cut);
                poke_real_byte(segment, i, from < size ? peek_real_byte(segment, from) : 0);
            }
            return;
        }
        entry = static_cast<uint16_t>(end + 1);
    }
}

// Looked up while the configuration is loaded, before any hook.
far_address xms_driver_entry() {
    // INT 2Fh 4300h: AL = 80h when a driver is there; 4310h: its entry in ES:BX.
    uint16_t ax = 0x4300;
    asm volatile("int $0x2F" : "+a"(ax) : : "bx", "cx", "dx", "si", "di", "memory", "cc");
    if ((ax & 0xFF) != 0x80) return far_address{0, 0};
    uint16_t offset = 0;
    uint16_t segment = 0;
    asm volatile("pushw %%es\n\tmovw $0x4310, %%ax\n\tint $0x2F\n\tmovw %%es, %%cx\n\tpopw %%es"
                 : "=b"(offset), "=c"(segment)
                 : "b"(0), "c"(0)
                 : "ax", "dx", "si", "di", "memory", "cc");
    return far_address{offset, segment};
}
