// A child program that makes a fixed script of calls of one family, named by its
// first word, so that a test can compare the decoded log with the expected lines:
//   files     create, write, seek, close, open, read, attributes, rename, find, delete,
//             and an open of the deleted file, which fails
//   dirs      mkdir, chdir, get the directory, back, rmdir, the same by long names,
//             get and set the drive
//   memory    allocate, resize, free, the strategy and UMB link (set to what they
//             were), the XMS check and entry, four EMS queries
//   video     mode, cursor, set mode 3, a teletype character, display, VESA, font,
//             and an unnamed call
//   keyboard  only calls that never wait for a key: status, shift flags, typematic,
//             features, and an unnamed call
//   time      BIOS ticks, clock time and date, day count, and an unnamed call
//   stale     calls that do not report through the carry flag, each made with the
//             carry set, as an earlier call may leave it: DOS's detection calls, an
//             FCB open of a missing file, and one query of each BIOS family
//   answers   calls whose answers are data, dates and detection results: 7 bytes
//             of binary data written and read back, the file's time read and set,
//             find-first of it, the drive, the input status, two device status
//             checks, the input status of a copy of handle 0, the device word of
//             handle 4, the long-file-name volume query, the EGA query and two
//             mouse queries; prints what came back, the same alone and monitored
//   xms       the XMS driver's address, then calls through it: the version, the
//             free memory, a 16 KB block allocated, 16 bytes moved into it and back,
//             the block freed, and freed again, which fails; prints what came back,
//             the same alone and monitored (or that no driver answered)
//   xmshook   the driver's chain hooked through the entry's short jump, one call,
//             and the entry put back as it was
// It ends with exit code 3; an unknown word ends it with 100.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

constexpr int exit_code = 3;

struct bios_registers {
    uint16_t ax, bx, cx, dx, si, di;
};

// INT `number` with the registers given, DS = ES = our data segment; BP and ES are
// kept, since some of these calls return values in them.
template <uint8_t number> bios_registers raise(bios_registers r) {
    asm volatile("pushl %%ebp\n\tpushw %%es\n\tint %[n]\n\tpopw %%es\n\tpopl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 : [n] "i"(number)
                 : "memory", "cc");
    return r;
}

// The same with the carry flag set at the INT.
template <uint8_t number> bios_registers raise_with_carry(bios_registers r) {
    asm volatile("pushl %%ebp\n\tpushw %%es\n\tstc\n\tint %[n]\n\tpopw %%es\n\tpopl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 : [n] "i"(number)
                 : "memory", "cc");
    return r;
}

char buffer[512];
const char data_name[] = "DATA.DAT";
const char new_name[] = "NEW.DAT";
const char pattern[] = "*.DAT";
const char directory[] = "SUBDIR";
const char long_directory[] = "LONG DIRECTORY NAME";
const char parent[] = "..";
const char hello[] = "hello";

dos_registers call21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, const void* dx = nullptr, uint16_t si = 0) {
    dos_registers r = dos_function(ax);
    r.bx = bx;
    r.cx = cx;
    r.dx = near_offset(dx);
    r.si = si;
    dos_call(r);
    return r;
}

void files() {
    uint16_t handle = call21(0x3C00, 0, 0, data_name).ax;
    call21(0x4000, handle, 5, hello);
    call21(0x4200, handle, 0, nullptr);
    call21(0x3E00, handle);
    handle = call21(0x3D00, 0, 0, data_name).ax;
    call21(0x3F00, handle, 5, buffer);
    call21(0x3E00, handle);
    call21(0x4301, 0, 0x01, data_name);
    call21(0x4300, 0, 0, data_name);
    call21(0x4301, 0, 0x00, data_name);
    dos_registers r = dos_function(0x5600);
    r.dx = near_offset(data_name);
    r.di = near_offset(new_name);
    dos_call(r);
    call21(0x4E00, 0, 0, pattern);
    call21(0x4F00);
    call21(0x4100, 0, 0, new_name);
    call21(0x3D00, 0, 0, new_name);
}

void dirs() {
    call21(0x3900, 0, 0, directory);
    call21(0x3B00, 0, 0, directory);
    call21(0x4700, 0, 0, nullptr, near_offset(buffer));
    call21(0x3B00, 0, 0, parent);
    call21(0x3A00, 0, 0, directory);
    call21(0x7139, 0, 0, long_directory);
    call21(0x713A, 0, 0, long_directory);
    uint16_t drive = call21(0x1900).ax & 0xFF;
    dos_registers r = dos_function(0x0E00);
    r.dx = drive;
    dos_call(r);
}

void memory() {
    uint16_t segment = call21(0x4800, 16).ax;
    dos_registers r = dos_function(0x4A00);
    r.es = segment;
    r.bx = 32;
    dos_call(r);
    r = dos_function(0x4900);
    r.es = segment;
    dos_call(r);
    uint16_t strategy = call21(0x5800).ax;
    call21(0x5801, strategy);
    uint16_t link = call21(0x5802).ax & 0xFF;
    call21(0x5803, link);
    raise<0x2F>({0x4300, 0, 0, 0, 0, 0});
    raise<0x2F>({0x4310, 0, 0, 0, 0, 0});
    constexpr uint16_t ems_queries[] = {0x4000, 0x4100, 0x4200, 0x4600};
    for (uint16_t ax : ems_queries) raise<0x67>({ax, 0, 0, 0, 0, 0});
}

// Each BIOS family's script: the registers of its calls, in order.
constexpr bios_registers video_calls[] = {
    {0x0F00, 0, 0, 0, 0, 0},      {0x0300, 0, 0, 0, 0, 0},      {0x0200, 0, 0, 0x0102, 0, 0},
    {0x0003, 0, 0, 0, 0, 0},      {0x0E41, 0x0007, 0, 0, 0, 0}, {0x1A00, 0, 0, 0, 0, 0},
    {0x4F00, 0, 0, 0, 0, 0},      {0x4F03, 0, 0, 0, 0, 0},      {0x1130, 0x0200, 0, 0, 0, 0},
    {0x7000, 0x1234, 0, 0, 0, 0},
};
constexpr bios_registers keyboard_calls[] = {
    {0x0100, 0, 0, 0, 0, 0}, {0x0200, 0, 0, 0, 0, 0},      {0x1100, 0, 0, 0, 0, 0}, {0x1200, 0, 0, 0, 0, 0},
    {0x0305, 0x0100, 0, 0, 0, 0}, {0x0900, 0, 0, 0, 0, 0}, {0xF000, 0, 0, 0, 0, 0},
};
constexpr bios_registers time_calls[] = {
    {0x0000, 0, 0, 0, 0, 0}, {0x0200, 0, 0, 0, 0, 0}, {0x0400, 0, 0, 0, 0, 0},
    {0x0A00, 0, 0, 0, 0, 0}, {0x3F00, 0, 0, 0, 0, 0},
};

void video() {
    for (bios_registers r : video_calls) {
        if (r.ax == 0x4F00) r.di = near_offset(buffer);  // the VESA information block
        raise<0x10>(r);
    }
}

void keyboard() {
    for (const bios_registers& r : keyboard_calls) raise<0x16>(r);
}

void time() {
    for (const bios_registers& r : time_calls) raise<0x1A>(r);
}

// An FCB of drive 0 for NOSUCH.DAT: name and extension padded with blanks.
char missing_fcb[37] = "\0NOSUCH  DAT";

constexpr uint16_t stale_dos_calls[] = {0x0B00, 0x1900, 0x2A00, 0x2C00, 0x2F00, 0x3000,
                                        0x3305, 0x3521, 0x5100, 0x5200, 0x6200};

void stale() {
    for (uint16_t ax : stale_dos_calls) raise_with_carry<0x21>({ax, 0, 0, 0, 0, 0});
    raise_with_carry<0x21>({0x0F00, 0, 0, near_offset(missing_fcb), 0, 0});
    raise_with_carry<0x10>({0x0F00, 0, 0, 0, 0, 0});
    raise_with_carry<0x16>({0x0200, 0, 0, 0, 0, 0});
    raise_with_carry<0x1A>({0x0000, 0, 0, 0, 0, 0});
    raise_with_carry<0x33>({0x0003, 0, 0, 0, 0, 0});
    raise_with_carry<0x2F>({0x4300, 0, 0, 0, 0, 0});
    raise_with_carry<0x67>({0x4600, 0, 0, 0, 0, 0});
}

const char binary_data[] = "A\0\x80\r\n\"\\";  // 7 bytes, the NUL among them
const char root[] = "C:\\";

void print_hex(text_stream* out, const char* label, uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    write_text(out, label);
    for (int shift = 12; shift >= 0; shift -= 4) stream_put(out, digits[value >> shift & 0xF]);
    stream_put(out, '\n');
}

void answers() {
    text_stream* out = standard_output();
    uint16_t handle = call21(0x3C00, 0, 0, data_name).ax;
    call21(0x4000, handle, sizeof binary_data - 1, binary_data);
    dos_registers stamp = call21(0x5700, handle);
    dos_registers r = dos_function(0x5701);
    r.bx = handle;
    r.cx = stamp.cx;
    r.dx = stamp.dx;
    dos_call(r);
    call21(0x3E00, handle);
    handle = call21(0x3D00, 0, 0, data_name).ax;
    uint16_t got = call21(0x3F00, handle, sizeof buffer, buffer).ax;
    call21(0x3E00, handle);
    bool same = got == sizeof binary_data - 1 && __builtin_memcmp(buffer, binary_data, got) == 0;
    write_text(out, same ? "read back the bytes written\n" : "read back other bytes\n");
    call21(0x4E00, 0, 0x00, data_name);
    call21(0x4100, 0, 0, data_name);
    print_hex(out, "drive ", call21(0x1900).ax & 0xFF);
    call21(0x0B00);
    print_hex(out, "input status ", call21(0x4406, 0).ax & 0xFF);
    print_hex(out, "output status ", call21(0x4407, 1).ax & 0xFF);
    uint16_t copy = call21(0x4500, 0).ax;
    print_hex(out, "its copy's input status ", call21(0x4406, copy).ax & 0xFF);
    call21(0x3E00, copy);
    call21(0x4400, 4);
    r = dos_function(0x71A0);
    r.dx = near_offset(root);
    r.di = near_offset(buffer);
    r.cx = 32;
    dos_call(r);
    print_hex(out, "volume info ", r.ax);
    raise<0x10>({0x1200, 0x0010, 0, 0, 0, 0});
    raise<0x33>({0x000B, 0, 0, 0, 0, 0});
    raise<0x33>({0x0024, 0, 0, 0, 0, 0});
}

// The XMS driver's registers: AH the function, DS:SI a move's structure.
struct xms_registers {
    uint16_t ax, bx, dx, si;
};

far_address xms_entry_point;

xms_registers xms_call(xms_registers r) {
    asm volatile("pushl %%ebp\n\tlcallw *%[entry]\n\tpopl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+d"(r.dx), "+S"(r.si)
                 : [entry] "m"(xms_entry_point)
                 : "cx", "di", "memory", "cc");
    return r;
}

// An XMS move (Ralf Brown's Interrupt List, INT 2Fh 4310h, function 0Bh); handle
// 0 means an offset that is a segment:offset address.
struct [[gnu::packed]] xms_move {
    uint32_t length;
    uint16_t source_handle;
    uint32_t source_offset;
    uint16_t destination_handle;
    uint32_t destination_offset;
};

uint32_t real_address_of(const void* p) { return static_cast<uint32_t>(data_segment()) << 16 | near_offset(p); }

const char xms_data[] = "sixteen bytes ok";
char xms_back[sizeof xms_data];

// The driver's entry into xms_entry_point, by INT 2Fh 4300h and 4310h as the
// monitor asks them at its start; false, and a line that says so, without a driver.
bool find_xms_driver(text_stream* out) {
    xms_entry_point = xms_driver_entry();
    if (xms_entry_point.segment != 0) return true;
    write_text(out, "no XMS driver\n");
    return false;
}

void xms() {
    text_stream* out = standard_output();
    if (!find_xms_driver(out)) return;
    print_hex(out, "version ", xms_call({0x0000, 0, 0, 0}).ax);
    xms_call({0x0800, 0, 0, 0});
    xms_registers allocated = xms_call({0x0900, 0, 16, 0});
    print_hex(out, "alloc ", allocated.ax);
    uint16_t handle = allocated.dx;
    xms_move there{sizeof xms_data - 1, 0, real_address_of(xms_data), handle, 0};
    print_hex(out, "move there ", xms_call({0x0B00, 0, 0, near_offset(&there)}).ax);
    xms_move back{sizeof xms_data - 1, handle, 0, 0, real_address_of(xms_back)};
    print_hex(out, "move back ", xms_call({0x0B00, 0, 0, near_offset(&back)}).ax);
    write_text(out, texts_equal(xms_back, xms_data) ? "moved back the bytes moved\n" : "moved back other bytes\n");
    print_hex(out, "free ", xms_call({0x0A00, 0, handle, 0}).ax);
    xms_registers again = xms_call({0x0A00, 0, handle, 0});
    print_hex(out, "free again ", again.ax);
    print_hex(out, "error ", again.bx & 0xFF);
}

}  // namespace

// A program's own handler in the driver's chain: it counts the call and goes on
// where the short jump that it replaced went (Ralf Brown's Interrupt List, INT 2Fh
// 4310h). The caller is this program, so DS is its data segment.
extern "C" {
far_address xms_hook_next;
uint16_t xms_hook_count;
void xms_hook_handler();
}
asm(".pushsection .text\n"
    ".globl xms_hook_handler\n"
    "xms_hook_handler:\n"
    "    incw xms_hook_count\n"
    "    ljmpw *xms_hook_next\n"
    ".popsection\n");

namespace {

// xmshook: the driver's chain hooked as a program hooks it: the short jump (EBh,
// then three NOPs) at the end of the chain replaced by a far jump to a handler of
// its own, one call, and the five bytes put back; prints what the driver answered
// and whether the handler saw the call (or that the chain ends in no short jump).
void xms_hook() {
    text_stream* out = standard_output();
    if (!find_xms_driver(out)) return;
    // The chain's far jumps (EAh, a program that hooked it already: JEMM386 under
    // FreeDOS) lead to the short jump at its end.
    uint16_t segment = xms_entry_point.segment;
    uint16_t offset = xms_entry_point.offset;
    for (int hops = 0; hops < 8 && peek_real_byte(segment, offset) == 0xEA; ++hops) {
        auto word_at = [&](uint16_t at) {
            return static_cast<uint16_t>(peek_real_byte(segment, static_cast<uint16_t>(offset + at)) |
                                         peek_real_byte(segment, static_cast<uint16_t>(offset + at + 1)) << 8);
        };
        uint16_t next_offset = word_at(1);
        segment = word_at(3);
        offset = next_offset;
    }
    uint8_t saved[5];
    for (uint16_t i = 0; i < 5; ++i) saved[i] = peek_real_byte(segment, static_cast<uint16_t>(offset + i));
    if (saved[0] != 0xEB || saved[2] != 0x90 || saved[3] != 0x90 || saved[4] != 0x90) {
        write_text(out, "no short jump\n");
        return;
    }
    xms_hook_next = far_address{static_cast<uint16_t>(offset + 2 + static_cast<int8_t>(saved[1])), segment};
    uint16_t handler = near_offset(reinterpret_cast<const void*>(&xms_hook_handler));
    uint8_t jump[5] = {0xEA, static_cast<uint8_t>(handler), static_cast<uint8_t>(handler >> 8),
                       static_cast<uint8_t>(code_segment()), static_cast<uint8_t>(code_segment() >> 8)};
    for (uint16_t i = 0; i < 5; ++i) poke_real_byte(segment, static_cast<uint16_t>(offset + i), jump[i]);
    print_hex(out, "version ", xms_call({0x0000, 0, 0, 0}).ax);
    for (uint16_t i = 0; i < 5; ++i) poke_real_byte(segment, static_cast<uint16_t>(offset + i), saved[i]);
    print_hex(out, "seen by the hook ", xms_hook_count);
}

struct family {
    const char* name;
    void (*script)();
};

constexpr family families[] = {
    {"files", files}, {"dirs", dirs}, {"memory", memory}, {"video", video}, {"keyboard", keyboard}, {"time", time},
    {"stale", stale}, {"answers", answers}, {"xms", xms}, {"xmshook", xms_hook},
};

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 100;
    for (const family& f : families) {
        if (texts_equal(argv[1], f.name)) {
            f.script();
            return exit_code;
        }
    }
    return 100;
}
