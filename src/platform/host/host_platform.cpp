// The host platform: a simulated DOS machine for unit tests and fuzz targets.
#include "platform/host/host_control.h"
#include "platform/report.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>

// The kind decides which fields are in use. File streams are created by stream_open and deleted by
// stream_close; memory streams belong to the machine and the two captures are statics, so closing
// those leaves them and their text in place.
struct text_stream {
    enum class kind { file, memory, capture };
    explicit text_stream(kind k) : type(k) {}
    kind type;
    FILE* file = nullptr;
    // Stays set once stream_get has met Ctrl-Z or the end of the file, so bytes after a Ctrl-Z are
    // not handed out by later calls; stream_read_at clears it.
    bool at_end = false;
    std::string text;  // memory and capture streams
    size_t limit = 0;  // memory streams
};

namespace {

// The highest address, FFFF:FFFF, is 0xFFFF0 + 0xFFFF = 0x10FFEF, so this size covers every
// segment:offset pair with no wrap at 1 MB.
constexpr size_t memory_size = 0x10FFF0;
// far_address holds the offset first: this is 00C0:0001, the byte right after the critical error
// flag at 00C0:0000.
constexpr far_address indos_at = {0x0001, 0x00C0};
constexpr far_address critical_error_at = {0x0000, 0x00C0};
// No code stands behind this address; it is a marker that stream_open looks for in the INT 24h
// vector to tell whether the guard is in place.
constexpr far_address guard_handler_at = {0x0200, 0xF000};
constexpr uint8_t critical_error_vector = 0x24;

struct host_machine {
    std::string root = "/tmp/mirvex-scratch";
    std::string current_directory = "C:\\";
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::unique_ptr<char[]>> heap_blocks;
    std::vector<size_t> heap_sizes;  // of each block
    size_t heap_limit = static_cast<size_t>(-1);
    size_t heap_used = 0;
    std::unique_ptr<uint8_t[]> memory{new uint8_t[memory_size]()};
    int flag_lookups = 0;
    std::string failing_open;
    std::string failing_probe;
    int open_count = 0;
    std::vector<std::unique_ptr<text_stream>> memory_streams;
    std::vector<host_exec_call> exec_calls;
    std::vector<std::pair<int32_t, bool>> exec_results;
    std::vector<signal_kind> ignored_signals;
    std::vector<std::jmp_buf*> exit_traps;
    std::vector<std::string> file_calls;
    std::string critical_error_path;
    far_address unguarded_vector{};
    uint16_t failed_open_ticks = 0;
    uint16_t timer_part = 0;
    std::vector<std::string> dropped_variables;
};

host_machine& machine() {
    static host_machine instance;
    return instance;
}

text_stream& output_capture() {
    static text_stream s(text_stream::kind::capture);
    return s;
}

text_stream& error_capture() {
    static text_stream s(text_stream::kind::capture);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The DOS form of a path made absolute against the current directory: "c:\dir\file".
std::string absolute_dos_path(const char* dos_path) {
    // Lower case and backslashes give each path one spelling, so plain string comparison works for
    // the fail controls. With the current directory "C:\WORK", "Sub/A.TXT" becomes
    // "c:\work\sub\a.txt". The parts "." and ".." are not resolved.
    std::string path = lower(dos_path);
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string drive = "c:";
    if (path.size() >= 2 && path[1] == ':') {
        drive = path.substr(0, 2);
        path = path.substr(2);
    }
    if (path.empty() || path[0] != '\\') {
        // Cutting two characters relies on the current directory starting with a drive, which
        // holds for the default and for whatever host_set_current_directory stores.
        std::string current = lower(machine().current_directory).substr(2);
        if (current.empty() || current.back() != '\\') current += '\\';
        path = current + path;
    }
    return drive + path;
}

bool is_regular_file(const std::string& host) {
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void make_parent_directories(const std::string& host) {
    // Starting at 1 skips the root slash. Only what stands before a slash is created, so a caller
    // that wants the last part made as a directory too must end the path with one. The result of
    // mkdir is ignored because most often the directory is already there.
    for (size_t at = host.find('/', 1); at != std::string::npos; at = host.find('/', at + 1)) {
        mkdir(host.substr(0, at).c_str(), 0777);
    }
}

void record_file_call(const char* what) { machine().file_calls.emplace_back(what); }

bool same_address(far_address a, far_address b) { return a.offset == b.offset && a.segment == b.segment; }

bool put_to_stream(text_stream* stream, char c) {
    switch (stream->type) {
        case text_stream::kind::file:
            // A run of bytes is logged as one "write"; another entry in between, such as an
            // "open", makes the next byte log a new one.
            if (machine().file_calls.empty() || machine().file_calls.back() != "write") record_file_call("write");
            return std::fputc(static_cast<unsigned char>(c), stream->file) != EOF;
        case text_stream::kind::memory:
            if (stream->text.size() >= stream->limit) return false;
            stream->text += c;
            return true;
        case text_stream::kind::capture:
            stream->text += c;
            return true;
    }
    return false;
}

}  // namespace

// ---- Controls ---------------------------------------------------------------

void host_reset(const std::string& root) {
    log_stream_end();  // a kept log file belongs to the machine before
    log_stream_set_reopening(false);
    host_machine& m = machine();
    m.root = root;
    while (!m.root.empty() && m.root.back() == '/') m.root.pop_back();
    make_parent_directories(m.root + "/");
    m.current_directory = "C:\\";
    m.environment.clear();
    m.heap_blocks.clear();
    m.heap_sizes.clear();
    m.heap_limit = static_cast<size_t>(-1);
    m.heap_used = 0;
    std::fill(m.memory.get(), m.memory.get() + memory_size, 0);
    m.failing_open.clear();
    m.failing_probe.clear();
    m.open_count = 0;
    m.memory_streams.clear();
    m.exec_calls.clear();
    m.exec_results.clear();
    m.ignored_signals.clear();
    m.file_calls.clear();
    m.critical_error_path.clear();
    m.failed_open_ticks = 0;
    m.timer_part = 0;
    m.dropped_variables.clear();
    output_capture().text.clear();
    error_capture().text.clear();
}

// Drive C: is the root itself and any other drive a directory below it: with root "/tmp/r",
// "D:\X\Y.TXT" becomes "/tmp/r/drive_d/x/y.txt". Since the path is in lower case, a file put there
// by other means is found only if its name is too.
std::string host_path(const char* dos_path) {
    std::string path = absolute_dos_path(dos_path);
    std::string drive = path.substr(0, 2);
    std::string rest = path.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string base = drive == "c:" ? machine().root : machine().root + "/drive_" + drive.substr(0, 1);
    return base + rest;
}

void host_set_current_directory(const char* dos_directory) { machine().current_directory = absolute_dos_path(dos_directory); }

void host_write_file(const char* dos_path, const std::string& bytes) {
    std::string host = host_path(dos_path);
    make_parent_directories(host);
    FILE* f = std::fopen(host.c_str(), "wb");
    // A test whose input cannot be written stops here instead of running on without it.
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool host_read_file(const char* dos_path, std::string* bytes) {
    FILE* f = std::fopen(host_path(dos_path).c_str(), "rb");
    if (f == nullptr) return false;
    // Cleared only after the open has succeeded, so a failed read leaves the caller's string as it
    // was.
    bytes->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
    std::fclose(f);
    return true;
}

void host_set_environment(const char* name, const char* value) {
    auto& env = machine().environment;
    // Removing the old entry first keeps each name in the list once; a null value therefore just
    // unsets the variable.
    env.erase(std::remove_if(env.begin(), env.end(), [&](const auto& e) { return e.first == name; }), env.end());
    if (value != nullptr) env.emplace_back(name, value);
}

const std::vector<std::string>& host_dropped_variables() { return machine().dropped_variables; }

void host_set_heap_limit(size_t bytes) { machine().heap_limit = bytes; }
size_t host_heap_used() { return machine().heap_used; }

const std::string& host_standard_output() { return output_capture().text; }
const std::string& host_standard_error() { return error_capture().text; }

uint8_t* host_memory() { return machine().memory.get(); }

void host_poke(uint16_t segment, uint16_t offset, uint8_t value) {
    machine().memory[(static_cast<size_t>(segment) << 4) + offset] = value;
}

far_address host_indos_address() { return indos_at; }
far_address host_critical_error_address() { return critical_error_at; }
int host_flag_lookups() { return machine().flag_lookups; }

void host_fail_opens_of(const char* dos_path) {
    // The path is made absolute now, against the current directory of this moment. An empty string
    // means no path fails, which is why stream_open tests for it before comparing.
    machine().failing_open = dos_path == nullptr ? "" : absolute_dos_path(dos_path);
}

int host_open_count() { return machine().open_count; }

text_stream* host_memory_stream(size_t limit) {
    auto stream = std::make_unique<text_stream>(text_stream::kind::memory);
    stream->limit = limit;
    machine().memory_streams.push_back(std::move(stream));
    // The machine keeps ownership. The pointer stays good while the vector grows, because only the
    // unique_ptr moves and not the stream.
    return machine().memory_streams.back().get();
}

const std::string& host_memory_stream_text(text_stream* stream) { return stream->text; }

const std::vector<host_exec_call>& host_exec_calls() { return machine().exec_calls; }

void host_queue_exec_result(int32_t result, bool missing) { machine().exec_results.emplace_back(result, missing); }

void host_fail_probes_of(const char* dos_path) {
    machine().failing_probe = dos_path == nullptr ? "" : absolute_dos_path(dos_path);
}

const std::vector<signal_kind>& host_ignored_signals() { return machine().ignored_signals; }

const std::vector<std::string>& host_file_calls() { return machine().file_calls; }

void host_critical_error_on(const char* dos_path) {
    machine().critical_error_path = dos_path == nullptr ? "" : absolute_dos_path(dos_path);
}

// Returns the status given to program_exit, or -1 when the body came back by itself. The jump runs
// no destructors, so the frames it leaves must not hold objects that need them.
int host_call_catching_exit(void (*body)(void*), void* context) {
    std::jmp_buf trap;
    int jumped = setjmp(trap);
    if (jumped != 0) {
        machine().exit_traps.pop_back();
        // Undoes the 1 that program_exit adds: status 0 arrives as 1 and is returned as 0.
        return jumped - 1;
    }
    machine().exit_traps.push_back(&trap);
    body(context);
    machine().exit_traps.pop_back();
    return -1;
}

// ---- The platform interface -------------------------------------------------

uint8_t read_real_byte(uint16_t segment, uint16_t offset, uint16_t index) {
    uint16_t at = static_cast<uint16_t>(offset + index);
    // A sum smaller than the offset means that 16 bits overflowed: 1000:FFFF with index 1 gives
    // offset 0, read at 2000:0000. The index is below 64 KB, so one carry is enough.
    if (at < offset) segment = static_cast<uint16_t>(segment + 0x1000);
    return peek_real_byte(segment, at);
}

void read_real_bytes(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t count) {
    for (uint16_t k = 0; k < count; ++k) destination[k] = read_real_byte(segment, offset, k);
}

// No NUL is stored, so the destination needs only `limit` bytes and the caller must use the
// returned count.
uint16_t read_real_text(uint8_t* destination, uint16_t segment, uint16_t offset, uint16_t limit) {
    uint16_t k = 0;
    for (; k < limit; ++k) {
        uint8_t byte = read_real_byte(segment, offset, k);
        if (byte == 0) break;
        destination[k] = byte;
    }
    return k;
}

uint8_t peek_real_byte(uint16_t segment, uint16_t offset) {
    return machine().memory[((static_cast<size_t>(segment) << 4) + offset) % memory_size];
}

uint16_t bios_tick_word() {
    return static_cast<uint16_t>(peek_real_byte(0x40, 0x6C) | peek_real_byte(0x40, 0x6D) << 8);
}

// The timer chip's part of the clock, which host_set_timer_part sets.
clock_reading read_clock() {
    uint32_t ticks = 0;
    for (uint16_t k = 0; k < 4; ++k) ticks |= static_cast<uint32_t>(peek_real_byte(0x40, static_cast<uint16_t>(0x6C + k))) << (8 * k);
    return clock_reading{ticks, machine().timer_part};
}

void host_set_timer_part(uint16_t into_tick) { machine().timer_part = into_tick; }

uint32_t scale_wide(uint32_t value, uint32_t multiplier, uint32_t divisor) {
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * multiplier / divisor);
}

uint16_t put_fixed_point(char* text, uint32_t units, uint16_t decimals) {
    char digits[12];  // 4 294 967 295: ten digits and the point
    char* at = digits + sizeof digits;
    for (uint16_t k = decimals; k > 0; --k) {
        *--at = static_cast<char>('0' + units % 10);
        units /= 10;
    }
    *--at = '.';
    do {
        *--at = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0);
    auto n = static_cast<uint16_t>(digits + sizeof digits - at);
    std::memcpy(text, at, n);
    text[n] = '\0';
    return n;
}

bool either_real_byte_set(const far_address& first, const far_address& second) {
    return peek_real_byte(first.segment, first.offset) != 0 || peek_real_byte(second.segment, second.offset) != 0;
}

far_address get_vector(uint8_t number) {
    // The vector table starts at address 0 with four bytes an entry, offset before segment and low
    // byte first: INT 24h is at 0x90 to 0x93.
    const uint8_t* v = machine().memory.get() + number * 4;
    return far_address{static_cast<uint16_t>(v[0] | v[1] << 8), static_cast<uint16_t>(v[2] | v[3] << 8)};
}

void set_vector(uint8_t number, far_address handler) {
    uint8_t* v = machine().memory.get() + number * 4;
    v[0] = static_cast<uint8_t>(handler.offset);
    v[1] = static_cast<uint8_t>(handler.offset >> 8);
    v[2] = static_cast<uint8_t>(handler.segment);
    v[3] = static_cast<uint8_t>(handler.segment >> 8);
}

extern "C" void read_vector_table(far_address table[256]) {
    for (int n = 0; n < 256; ++n) table[n] = get_vector(static_cast<uint8_t>(n));
}

extern "C" void write_vector_table(const far_address table[256]) {
    for (int n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), table[n]);
}

far_address indos_flag_address() {
    ++machine().flag_lookups;
    return indos_at;
}

far_address swappable_data_area() { return critical_error_at; }

// A program started from the console: handles 0 to 2 the console, 3 AUX and 4 PRN,
// each under the system file number of its own handle.
handle_facts current_handle_facts(uint16_t handle) {
    constexpr uint16_t words[] = {0x80D3, 0x80D3, 0x80D3, 0x80C0, 0xA8C0};
    if (handle >= sizeof words / sizeof words[0]) return handle_facts{0xFF, 0};
    return handle_facts{static_cast<uint8_t>(handle), words[handle]};
}

namespace {

// A failed open takes the BIOS ticks that host_set_failed_open_ticks asked for.
text_stream* failed_open() {
    host_machine& m = machine();
    // The sum wraps within the low word, as in FFFEh + 5 = 0003h; the bytes from 0040:006E on are
    // not changed.
    uint16_t ticks = static_cast<uint16_t>(bios_tick_word() + m.failed_open_ticks);
    host_poke(0x40, 0x6C, static_cast<uint8_t>(ticks));
    host_poke(0x40, 0x6D, static_cast<uint8_t>(ticks >> 8));
    return nullptr;
}

}  // namespace

void host_set_failed_open_ticks(uint16_t ticks) { machine().failed_open_ticks = ticks; }

text_stream* stream_open(const char* path, open_mode mode) {
    host_machine& m = machine();
    // Counted and logged before the outcome is known, so failed opens show up in both records.
    ++m.open_count;
    record_file_call("open");
    if (!m.critical_error_path.empty() && absolute_dos_path(path) == m.critical_error_path) {
        // DOS calls INT 24h: ours answers "fail"; any other would ask the user.
        if (!same_address(get_vector(critical_error_vector), guard_handler_at)) record_file_call("prompt");
        return failed_open();
    }
    if (!m.failing_open.empty() && absolute_dos_path(path) == m.failing_open) return failed_open();
    std::string host = host_path(path);
    // On Linux fopen can open a directory for reading, so anything but a plain file is turned away
    // here.
    if (mode == open_mode::read && !is_regular_file(host)) return nullptr;
    // Binary modes throughout, because stream_put and stream_get do the line-end conversion
    // themselves.
    const char* how = mode == open_mode::read ? "rb" : mode == open_mode::write ? "wb" : "ab";
    FILE* f = std::fopen(host.c_str(), how);
    if (f == nullptr) return nullptr;
    text_stream* stream = new text_stream(text_stream::kind::file);
    stream->file = f;
    return stream;
}

int stream_get(text_stream* stream) {
    if (stream->type != text_stream::kind::file || stream->at_end) return -1;
    int c = std::fgetc(stream->file);
    if (c == 0x1A || c == EOF) {
        stream->at_end = true;
        return -1;
    }
    if (c == '\r') {
        // Looks one byte ahead and puts it back unless it completes a CR LF, so a lone CR comes
        // through: "a", CR, CR, LF reads as "a", CR, LF.
        int next = std::fgetc(stream->file);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, stream->file);
    }
    return c;
}

bool stream_put(text_stream* stream, char c) {
    // The two bytes are taken separately: a memory stream with room for one more keeps the CR and
    // refuses the LF, and the call returns false.
    if (c == '\n' && !put_to_stream(stream, '\r')) return false;
    return put_to_stream(stream, c);
}

bool stream_write(text_stream* stream, const char* text, uint16_t length) {
    for (uint16_t k = 0; k < length; ++k) {
        if (!stream_put(stream, text[k])) return false;
    }
    return true;
}

uint16_t stream_read_at(text_stream* stream, uint32_t position, char* destination, uint16_t count) {
    if (stream->type != text_stream::kind::file) return 0;
    stream->at_end = false;
    // Seeking beyond the end succeeds, and the read that follows then returns 0.
    if (std::fseek(stream->file, static_cast<long>(position), SEEK_SET) != 0) return 0;
    return static_cast<uint16_t>(std::fread(destination, 1, count, stream->file));
}

void stream_close(text_stream* stream) {
    if (stream->type != text_stream::kind::file) return;
    record_file_call("close");
    std::fclose(stream->file);
    delete stream;
}

// The kept log file is one stream that stays open until log_stream_end; each
// message's close flushes it, so the file holds every message written.
namespace {
bool log_reopening;
text_stream* kept_log;
}  // namespace

uint16_t log_stream_open_error;

void log_stream_set_reopening(bool reopen) { log_reopening = reopen; }
bool host_log_reopening() { return log_reopening; }
void log_stream_prepare(const char* path) {
    if (!log_reopening && kept_log == nullptr) kept_log = stream_open(path, open_mode::append);
}

text_stream* log_stream_open(const char* path) {
    if (!log_reopening && kept_log != nullptr) return kept_log;
    text_stream* stream = stream_open(path, open_mode::append);
    if (stream == nullptr) log_stream_open_error = 83;  // as the guard's "fail" of a critical error
    if (!log_reopening) kept_log = stream;
    return stream;
}

log_close_result log_stream_close(text_stream* stream) {
    if (log_reopening) {
        stream_close(stream);
    } else {
        std::fflush(stream->file);
    }
    return log_close_result::written;
}

void log_stream_end() {
    if (kept_log == nullptr) return;
    stream_close(kept_log);
    kept_log = nullptr;
}

text_stream* standard_output() { return &output_capture(); }
text_stream* standard_error() { return &error_capture(); }

void drop_inherited_variable(const char* name) { machine().dropped_variables.emplace_back(name); }

const char* environment_value(const char* name) {
    for (const auto& e : machine().environment) {
        // The text belongs to the environment list; a later host_set_environment or host_reset may
        // invalidate the pointer.
        if (e.first == name) return e.second.c_str();
    }
    return nullptr;
}

uint16_t copy_kept_bytes(char* to, const char* from, const char* kept) {
    uint16_t n = 0;
    char c;
    while ((c = kept[static_cast<uint8_t>(from[n])]) != '\0') to[n++] = c;
    to[n] = '\0';
    return n;
}

void* heap_take(uint16_t size) {
    host_machine& m = machine();
    // The min keeps the subtraction from wrapping when the limit was set below what is already in
    // use: with limit 100 and 150 used, the room is 0 and only a size of 0 is granted.
    if (size > m.heap_limit - std::min(m.heap_limit, m.heap_used)) return nullptr;
    m.heap_used += size;
    // A size of 0 still gets one byte of storage, but it is charged as 0.
    m.heap_blocks.emplace_back(new char[size == 0 ? 1 : size]);
    m.heap_sizes.push_back(size);
    return m.heap_blocks.back().get();
}

// Here every block is a piece of its own: a mark is a count of blocks, and nothing
// ever moves.
heap_mark heap_position() { return static_cast<heap_mark>(machine().heap_blocks.size()); }

void heap_give_back(heap_mark mark) {
    host_machine& m = machine();
    // With a mark of 3 and five blocks, the two newest are freed, last one first. Pointers into
    // them are dead afterwards.
    while (m.heap_blocks.size() > mark) {
        m.heap_used -= m.heap_sizes.back();
        m.heap_sizes.pop_back();
        m.heap_blocks.pop_back();
    }
}

// Each block is an allocation of its own, so the place of the next one is not known in advance.
char* heap_scratch(uint16_t) { return nullptr; }

void* heap_take_at(heap_mark, uint16_t size, uint16_t* moved_by) {
    *moved_by = 0;
    // The block is appended like any other and so counts as taken after the mark: giving back to
    // that mark frees it too.
    return heap_take(size);
}

void program_exit(uint16_t status) {
    host_machine& m = machine();
    // The 1 is added because longjmp turns a value of 0 into 1, which would make statuses 0 and 1
    // look alike. A trap receives the full 16-bit status; only a real exit cuts it to 8 bits.
    if (!m.exit_traps.empty()) std::longjmp(*m.exit_traps.back(), static_cast<int>(status) + 1);
    std::exit(status & 0xFF);
}

void make_room_for_configuration() {}

void move_resident_part() {}

void keep_result_part(bool, bool, bool) {}

void guard_critical_errors() {
    record_file_call("guard");
    // Saved before the marker goes in. There is room for one vector only, so guards must not nest:
    // a second one would save the marker, and unguard would then leave it installed.
    machine().unguarded_vector = get_vector(critical_error_vector);
    set_vector(critical_error_vector, guard_handler_at);
}

void unguard_critical_errors() {
    record_file_call("unguard");
    set_vector(critical_error_vector, machine().unguarded_vector);
}

void refuse_old_processor() {
    write_text(standard_error(), old_processor_message);
    write_text(standard_error(), "\n");
    program_exit(1);
}

void ignore_signal(signal_kind kind) { machine().ignored_signals.push_back(kind); }

probe_result probe_file(const char* path) {
    // Checked before the disk, so the probe fails even when the file exists.
    if (!machine().failing_probe.empty() && absolute_dos_path(path) == machine().failing_probe) {
        return probe_result::failed;
    }
    return is_regular_file(host_path(path)) ? probe_result::exists : probe_result::missing;
}

int32_t execute_program(const char* path, const char* tail, bool* missing) {
    host_machine& m = machine();
    m.exec_calls.push_back(host_exec_call{path, tail});
    *missing = false;
    // With nothing queued the child counts as run with return word 0; queued results are used up
    // in the order they were added.
    if (m.exec_results.empty()) return 0;
    auto result = m.exec_results.front();
    m.exec_results.erase(m.exec_results.begin());
    *missing = result.second;
    return result.first;
}

// ---- Interception entries -----------------------------------------------------

far_address interception_entry(int slot, far_address) { return far_address{static_cast<uint16_t>(0x0100 + slot * 16), 0xF000}; }

far_address stop_entry(far_address) { return far_address{0x0200, 0xF000}; }

far_address xms_driver_entry() { return far_address{0, 0}; }

far_address xms_monitor_entry() { return far_address{0x0300, 0xF000}; }

void write_real_word(uint16_t segment, uint16_t offset, uint16_t value) {
    size_t at = (static_cast<size_t>(segment) << 4) + offset;
    machine().memory[at % memory_size] = static_cast<uint8_t>(value);
    machine().memory[(at + 1) % memory_size] = static_cast<uint8_t>(value >> 8);
}

// The simulated machine has a BIOS data area but no timer chip or speaker.
uint8_t bios_video_mode() { return peek_real_byte(0x40, 0x49); }
void set_video_mode(uint8_t mode) { host_poke(0x40, 0x49, mode); }
void reset_timer_rate() {}
void silence_speaker() {}

// No timer, disk service or DOS idle interrupt on the host: nothing to hook.
void install_idle_points(idle_work) {}
void remove_idle_points() {}

void set_interception_stack(char*) {}
