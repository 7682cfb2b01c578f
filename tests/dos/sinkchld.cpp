// A child program for the log sink tests. Its words are a script, run in order:
//   busy / free      set / clear DOS's InDOS byte (its address is looked up first)
//   crit / nocrit    set / clear DOS's critical-error byte (the first of the
//                    swappable data area)
//   call HHHH        INT 66h with AX = HHHH (hexadecimal)
//   text N L         N times INT 66h with AX = 03xx (xx counting up) and DS:SI at
//                    a text of L letters (1 to 191), the letter A, B, ... one per call
//   hex N            N times INT 66h with AX = 02xx (xx counting up) and DS:SI at
//                    63 bytes xx, xx+1, ..., xx+62
//   ticks            INT 1Ah AH = 00h, the BIOS clock's tick count
//   say              INT 21h 09h with DS:DX at "Hi there$ not this": prints "Hi there"
//   xfcb             INT 21h 0Fh (open) with DS:DX at an extended FCB for NOSUCH.TXT
//   size NAME        print "NAME N" with the file's size, or "NAME missing"
//   attr NAME A      INT 21h 4301h: set the file's attribute to A (hexadecimal),
//                    then print "NAME attr XX" with what 4300h reads back
//   hide NAME        rename NAME to HIDDEN.SAV and make a directory NAME, so that
//                    NAME cannot be opened as a file
//   unhide NAME      remove the directory NAME and rename HIDDEN.SAV back
//   cd DIR           INT 21h 3Bh
//   exit N           end at once with exit code N (decimal)
// Between "busy" and "free" the script makes no DOS call of its own.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

far_address indos_flag;
far_address critical_error_flag;
uint16_t call_counter;
char area[192];

uint16_t hexadecimal(const char* text) {
    uint16_t value = 0;
    for (; *text != '\0'; ++text) {
        char c = *text;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) break;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

void poke_far(far_address at, uint8_t value) {
    asm volatile("pushw %%fs\n\tmovw %0, %%fs\n\tmovb %2, %%fs:(%%bx)\n\tpopw %%fs"
                 :
                 : "r"(at.segment), "b"(at.offset), "q"(value)
                 : "memory");
}

// INT 66h with DS:SI at `area`; the previous handler is a bare IRET, and the
// monitor's hook keeps every register, so nothing comes back.
void raise_66(uint16_t ax) {
    asm volatile("int $0x66" : : "a"(ax), "S"(near_offset(area)) : "memory", "cc");
}

void read_ticks() {
    uint16_t ax = 0;
    asm volatile("int $0x1a" : "+a"(ax) : : "cx", "dx", "memory", "cc");
}

void say_hi() {
    static const char text[] = "Hi there$ not this";
    dos_registers r = dos_function(0x0900);
    r.dx = near_offset(text);
    dos_call(r);
}

// FFh, five reserved bytes and the attribute, then the standard FCB: the default
// drive, the name and extension blank-padded, and zeros for the rest.
void open_extended_fcb() {
    static char fcb[7 + 37] = "\xff\0\0\0\0\0\0\0NOSUCH  TXT";
    dos_registers r = dos_function(0x0F00);
    r.dx = near_offset(fcb);
    dos_call(r);
}

void text_calls(int count, int length) {
    if (length > 191) length = 191;
    for (int i = 0; i < count; ++i) {
        char letter = static_cast<char>('A' + call_counter % 26);
        for (int k = 0; k < length; ++k) area[k] = letter;
        area[length] = '\0';
        raise_66(static_cast<uint16_t>(0x0300 | (call_counter & 0xFF)));
        ++call_counter;
    }
}

void hex_calls(int count) {
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 63; ++k) area[k] = static_cast<char>(call_counter + k);
        raise_66(static_cast<uint16_t>(0x0200 | (call_counter & 0xFF)));
        ++call_counter;
    }
}

void print_size(const char* name) {
    text_stream* out = standard_output();
    write_message(out, "%s ", name);
    dos_registers r = dos_function(0x3D00);
    r.dx = near_offset(name);
    if (!dos_call(r)) {
        write_text(out, "missing\n");
        return;
    }
    uint16_t handle = r.ax;
    r = dos_function(0x4202);
    r.bx = handle;
    dos_call(r);
    write_decimal(out, static_cast<uint32_t>(r.dx) << 16 | r.ax);
    write_text(out, "\n");
    r = dos_function(0x3E00);
    r.bx = handle;
    dos_call(r);
}

bool path_call(uint16_t function, const char* path) {
    dos_registers r = dos_function(function);
    r.dx = near_offset(path);
    return dos_call(r);
}

bool set_attribute(const char* name, uint16_t attribute) {
    dos_registers r = dos_function(0x4301);
    r.dx = near_offset(name);
    r.cx = attribute;
    return dos_call(r);
}

void print_attribute(const char* name) {
    const char digits[] = "0123456789ABCDEF";
    dos_registers r = dos_function(0x4300);
    r.dx = near_offset(name);
    bool ok = dos_call(r);
    char text[3] = {digits[(r.cx >> 4) & 15], digits[r.cx & 15], '\0'};
    write_message(standard_output(), "%s attr %s\n", name, ok ? text : "??");
}

bool rename_file(const char* from, const char* to) {
    dos_registers r = dos_function(0x5600);
    r.dx = near_offset(from);
    r.di = near_offset(to);
    return dos_call(r);
}

const char hidden_name[] = "HIDDEN.SAV";

// Reports a DOS call that failed, so that a test sees why its script went wrong.
void check(bool ok, const char* what, const char* name) {
    if (!ok) write_message(standard_output(), "%s %s failed\n", what, name);
}

}  // namespace

int program_main(int argc, char** argv) {
    indos_flag = indos_flag_address();
    critical_error_flag = swappable_data_area();
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        bool has_one = i + 1 < argc;
        bool has_two = i + 2 < argc;
        if (texts_equal(word, "busy")) {
            poke_far(indos_flag, 1);
        } else if (texts_equal(word, "free")) {
            poke_far(indos_flag, 0);
        } else if (texts_equal(word, "crit")) {
            poke_far(critical_error_flag, 1);
        } else if (texts_equal(word, "nocrit")) {
            poke_far(critical_error_flag, 0);
        } else if (texts_equal(word, "call") && has_one) {
            raise_66(hexadecimal(argv[++i]));
        } else if (texts_equal(word, "text") && has_two) {
            text_calls(read_int(argv[i + 1]), read_int(argv[i + 2]));
            i += 2;
        } else if (texts_equal(word, "hex") && has_one) {
            hex_calls(read_int(argv[++i]));
        } else if (texts_equal(word, "ticks")) {
            read_ticks();
        } else if (texts_equal(word, "say")) {
            say_hi();
        } else if (texts_equal(word, "xfcb")) {
            open_extended_fcb();
        } else if (texts_equal(word, "size") && has_one) {
            print_size(argv[++i]);
        } else if (texts_equal(word, "attr") && has_two) {
            check(set_attribute(argv[i + 1], hexadecimal(argv[i + 2])), "attr", argv[i + 1]);
            print_attribute(argv[i + 1]);
            i += 2;
        } else if (texts_equal(word, "hide") && has_one) {
            const char* name = argv[++i];
            check(rename_file(name, hidden_name), "rename", name);
            check(path_call(0x3900, name), "mkdir", name);
        } else if (texts_equal(word, "unhide") && has_one) {
            const char* name = argv[++i];
            check(path_call(0x3A00, name), "rmdir", name);
            check(rename_file(hidden_name, name), "rename", name);
        } else if (texts_equal(word, "cd") && has_one) {
            check(path_call(0x3B00, argv[i + 1]), "cd", argv[i + 1]);
            ++i;
        } else if (texts_equal(word, "exit") && has_one) {
            return read_int(argv[i + 1]);
        } else {
            write_message(standard_output(), "unknown word %s\n", word);
            poke_far(indos_flag, 0);
            return 100;
        }
    }
    return 0;
}
