// The one interface between the monitor's portable code and the machine it runs on.
// dos/ implements it for real-mode MS-DOS, host/ for the unit tests on Linux.
// Nothing outside src/platform/ talks to the operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Real-mode addresses -------------------------------------------------

struct far_address {
    uint16_t offset;
    uint16_t segment;
};

// Byte `index` of the area at segment:offset. Once offset + index passes FFFFh
// the read goes on in the next 64 KB (segment + 1000h) instead of wrapping.
uint8_t read_real_byte(uint16_t segment, uint16_t offset, uint16_t index);

// The byte at exactly segment:offset (no carry; callers that wrap do it themselves).
uint8_t peek_real_byte(uint16_t segment, uint16_t offset);

// True when the byte at either address, read as peek_real_byte reads it, is not 0:
// DOS's busy flags, looked at before every message, in one call.
bool either_real_byte_set(const far_address& first, const far_address& second);

// The low word of the BIOS tick count at 0040:006Ch (18.2 a second), read in one
// piece so that the timer cannot move it between its two bytes.
uint16_t bios_tick_word();

// The machine's clock: the BIOS tick count at 0040:006Ch and how far the timer chip
// has come into the current tick, in its own clocks (65536 a tick, 1 193 182 a
// second).
struct clock_reading {
    uint32_t ticks;
    uint16_t into_tick;
};
clock_reading read_clock();

// value * multiplier / divisor, with the product in 64 bits; the quotient must fit
// 32 (the DOS build has no 64-bit division of its own).
uint32_t scale_wide(uint32_t value, uint32_t multiplier, uint32_t divisor);

// `units` in decimal with a point before its last `decimals` digits (at least one
// digit before it: 5 with 3 decimals is "0.005"), and a NUL, into `text` (12 bytes
// and the NUL at most); its length. The marks' seconds in every message.
uint16_t put_fixed_point(char* text, uint32_t units, uint16_t decimals);

// `count` bytes of the area at segment:offset, read as read_real_byte reads them.
void read_real_bytes(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t count);

// The bytes of the area before its first NUL, at most `limit`, read as read_real_byte
// reads them; returns how many were copied (the NUL itself is not copied).
uint16_t read_real_text(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t limit);

// ---- Interrupt vectors and DOS flags --------------------------------------

far_address get_vector(uint8_t number);               // INT 21h 35h
void set_vector(uint8_t number, far_address handler);  // INT 21h 25h
far_address indos_flag_address();                      // INT 21h 34h, ES:BX

// The whole table of 256 vectors at 0:0, read or written in one piece with
// interrupts disabled (written: they stay disabled). In assembly on DOS.
extern "C" void read_vector_table(far_address table[256]);
extern "C" void write_vector_table(const far_address table[256]);
far_address swappable_data_area();                     // INT 21h 5D06h, DS:SI

// What a handle of the current process is: its system file number in the PSP's
// handle table (FFh: closed) and its device information word (INT 21h 4400h, DX;
// bit 7 set: a device, bits 0 and 1 the console, bit 2 NUL). Start-up only: it
// calls DOS.
struct handle_facts {
    uint8_t file_number;
    uint16_t device_word;
};
handle_facts current_handle_facts(uint16_t handle);

// ---- Text ---------------------------------------------------------------------

// Copies bytes from `from` to `to` up to the first that `kept` maps to 0 (it maps
// every other byte to itself, and the NUL to 0), and stores a 0 after them; returns
// how many bytes it copied. (On DOS one string loop: a scan's hot path.)
uint16_t copy_kept_bytes(char* to, const char* from, const char* kept);

// ---- Text-mode file streams ------------------------------------------------
// Writing turns LF into CR LF; reading turns CR LF into LF and ends at Ctrl-Z.

struct text_stream;

enum class open_mode : uint8_t {
    read,      // existing file, from its start
    write,     // created, or cut to length 0
    append,    // created if missing, positioned at its end
};

text_stream* stream_open(const char* path, open_mode mode);  // nullptr on failure
int stream_get(text_stream* stream);                         // next byte 0..255, or -1 at the end
bool stream_put(text_stream* stream, char c);                // false when the byte was not taken
// The bytes in order, as stream_put takes them; false at the first byte not taken,
// which ends the write (a stream that refuses a byte refuses every later one).
bool stream_write(text_stream* stream, const char* text, uint16_t length);
void stream_close(text_stream* stream);                      // flushes; the stream is gone
// Up to `count` bytes of a file opened for reading, from byte `position` on, as they
// are in the file: no CR LF turned into LF, no end at Ctrl-Z. Returns how many were
// read, fewer than `count` only at the end of the file (0 there and on a failure).
// A stream read this way is read only this way. On DOS the first such read takes a
// block of memory outside the program's own and reads the file (up to 65 520 bytes)
// into it in one call, and the later reads come from there; stream_close gives the
// block back. The file must not change while the stream is open.
uint16_t stream_read_at(text_stream* stream, uint32_t position, char* destination, uint16_t count);

// The log file's stream, which the log sink opens before and closes after each
// message. By default the file is opened once, when it has been created, in the
// monitor's own handle table and not inherited by a child, and stays open for the
// run: log_stream_open makes the monitor's process current (on DOS, INT 21h 50h, as
// resident programs do) and log_stream_close writes the message out, makes the
// caller's process current again and commits the file to disk (INT 21h 68h) when
// the last commit is a second or more old (the idle points commit it too, when no
// message comes). With reopening, each message opens the
// file for appending and closes it: as stream_open(path, open_mode::append) and
// stream_close, with the same calls to the system, in fewer steps.
void log_stream_set_reopening(bool reopen);
// Called once the log file is created, while the monitor's process is the current
// one: the kept file is opened there. (After a failed write it is opened again by
// the same name, at the next message.)
void log_stream_prepare(const char* path);
text_stream* log_stream_open(const char* path);
enum class log_close_result : uint8_t {
    written = 0,      // every byte reached the file, or reopening (whose writes are not looked at)
    nothing_written = 1,  // the kept file's write failed before any byte of this opening reached it
    partly_written = 2,   // it failed after some had
};
// A kept file whose write failed is closed; the next log_stream_open opens it again.
log_close_result log_stream_close(text_stream* stream);
// The end of the run: the kept file committed and closed.
void log_stream_end();
// The DOS error of the last log_stream_open that failed (4: no handle left).
extern uint16_t log_stream_open_error;
constexpr uint16_t dos_error_no_handle = 4;

text_stream* standard_output();
text_stream* standard_error();

// ---- Critical errors ----------------------------------------------------------
// From guard to unguard a critical error in our own DOS calls (a drive not ready,
// a write-protected disk) asks the user nothing: INT 24h answers "fail" and the
// call returns its error. unguard puts back the INT 24h vector that guard found.
// (In assembly on DOS, hence the C names.)
extern "C" void guard_critical_errors();
extern "C" void unguard_critical_errors();

// ---- Environment, heap, exit ----------------------------------------------

const char* environment_value(const char* name);  // nullptr when not set; names compare exactly

// Takes the variable `name` out of the environment block that a child inherits;
// environment_value still finds it. Start-up code: before move_resident_part.
void drop_inherited_variable(const char* name);

void* heap_take(uint16_t size);  // nullptr when there is no room

// For a loader that learns the size of a table only after its entries are taken:
// where the heap stands now; everything taken since a mark, given back at once; and
// a block placed at a mark, before what was taken since, which moves up by
// *moved_by bytes (0 where nothing moves), so that pointers into it move as much.
using heap_mark = uint32_t;
heap_mark heap_position();
void heap_give_back(heap_mark mark);
void* heap_take_at(heap_mark mark, uint16_t size, uint16_t* moved_by);

// Where the next heap_take of at most `size` bytes will put its block, when that is
// known and that many bytes are free there (else nullptr): a text can be built in
// place before its length is known.
char* heap_scratch(uint16_t size);

[[noreturn]] void program_exit(uint16_t status);  // flushes the streams; low 8 bits reach DOS

// ---- The resident part -------------------------------------------------------

// Makes room for the configuration before it is read: on DOS, when the block the
// program was loaded into cannot hold a whole data segment (LH into a small upper
// block), the program goes on in a block of conventional memory that can, until
// move_resident_part puts what the run needs where it fits; nothing changes when
// no such block exists. The host does nothing.
void make_room_for_configuration();

// Moves what the run needs from here on (the resident code, the data, the stack
// with its live frames, the heap) into an upper memory block when one holds it,
// else down over the start-up code, and keeps of conventional memory only what
// must stay there. Called once, when the configuration is loaded and before any
// far address of the program is handed out; nothing is reported, and a failed
// attempt leaves the program low and working. The host does nothing.
void move_resident_part();

// Whether move_resident_part keeps the code that logs the results of calls and
// the names of the DOS errors, which only result rules and the "error" operand
// need; without them both are left behind. Kept unless told otherwise. The code of
// the forms of data and answers, at its end, is kept only `with_forms` as well, and
// the code of the file names and the marks of messages, at the end of that, only
// `with_names_and_marks` too.
void keep_result_part(bool keep, bool with_forms, bool with_names_and_marks);

// ---- Signals ----------------------------------------------------------------

enum class signal_kind : uint8_t { abort, interrupt, terminate };

// An ignored interrupt signal (Ctrl-C, Ctrl-Break) is dropped while the monitor's
// own code runs and handed to the handler found at start-up while a child runs.
void ignore_signal(signal_kind kind);

// ---- Files and children ---------------------------------------------------

enum class probe_result : uint8_t { exists, missing, failed };

probe_result probe_file(const char* path);  // a plain file, not a directory

// Loads and runs `path` with the given command tail (at most 126 characters, no
// count byte, no CR) and the monitor's own environment, and waits for it.
// Returns the child's return word (DOS function 4Dh), or -1 with *missing telling
// whether the failure was a file that does not exist.
int32_t execute_program(const char* path, const char* tail, bool* missing);

// ---- Program entry ---------------------------------------------------------

// Each DOS program defines this; the start-up calls it with the command-line words
// (word 0 is the program's path, or empty) and exits with its result.
int program_main(int argc, char** argv);

// The start-up's first step, before anything is read or touched, ends here on a
// processor before the 80386: old_processor_message and a line end on standard
// error, then exit status 1. The DOS one is 8086 code that any caller may reach.
extern "C" [[noreturn]] void refuse_old_processor();

// ---- Interception entries ----------------------------------------------------

// The interrupt entry routine of hook slot `slot` (0 to 7), as a vector value, made
// ready to take the place of `previous`: its segment holds at offset 0Ah the 8 bytes
// that `previous`'s segment holds there, where programs look for a driver's name.
far_address interception_entry(int slot, far_address previous);

// The INT 21h entry of the stop of a run (run/run_stop.h), as a vector value, made
// ready to chain to `previous`. A process it ends goes to DOS's INT 21h as found
// before any hook, so that no hook sees the terminate.
far_address stop_entry(far_address previous);

// The XMS driver's entry, as INT 2Fh 4310h gives it once 4300h has answered 80h
// (Ralf Brown's Interrupt List); 0:0 without a driver. Start-up code, asked
// before any hook.
far_address xms_driver_entry();

// The monitor's own XMS entry (hook_entries.S), which programs get in the driver's
// place: it logs each call of the XMS slot and passes it on to the driver.
far_address xms_monitor_entry();

// A word of real-mode memory at exactly segment:offset (no carry): the one place
// where the monitor changes what a call returns, the XMS entry's address.
void write_real_word(uint16_t segment, uint16_t offset, uint16_t value);

// ---- What a stopped program leaves behind ----------------------------------------
// A program that the stop ends had no chance to put the machine back as it found
// it: the video mode, the timer's rate and the speaker stay as it set them.
uint8_t bios_video_mode();             // the BIOS's current mode (0040:0049h)
void set_video_mode(uint8_t mode);     // INT 10h AH=00h
void reset_timer_rate();               // counter 0 of the timer chip: mode 3, 65536 (18.2 a second)
void silence_speaker();                // port 61h: the speaker's gate and data bits off

// ---- Idle points --------------------------------------------------------------
// Moments at which the monitor may call DOS while the program makes no INT 21h call
// of its own: the timer (INT 08h, with the BIOS disk service, INT 13h, counted
// busy), when DOS is free, and DOS's idle interrupt (INT 28h, while a DOS character
// input waits). At both the kept log file is committed within about a second of a
// write; `at_rest` (nullptr: none) runs first, with the log sink free to write and
// `at_dos_idle` telling which point it is, and returns true when it wrote: the
// file is then committed at once. Nothing is installed when the log is reopened
// at each message and there is no work. They do nothing while the hooks pass
// every call through (pass_through set).
using idle_work = bool (*)(bool at_dos_idle);
void install_idle_points(idle_work at_rest);
void remove_idle_points();

// The stack on which the entries run the matcher: SS:SP gets the far address of
// `last_byte`, the area's last byte.
void set_interception_stack(char* last_byte);
