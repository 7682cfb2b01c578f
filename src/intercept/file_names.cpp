// The names of the files behind handles: a small table of the names of the files
// opened while the monitor watches, by system file number.
#include "intercept/file_names.h"

#include "intercept/log_sink_parts.h"
#include "intercept/matcher_parts.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/platform.h"
#include "platform/text.h"

bool rules_name_files;
standard_handle standard_handles[standard_handle_count];

namespace {

// What DOS keeps in its swappable data area and in a PSP (Ralf Brown's Interrupt
// List, INT 21h 5D06h and 26h): the current PSP; the handle table's size and far
// address; a memory block's program name, 8 bytes at 8 of its control block.
constexpr uint16_t psp_handle_count = 0x32;
constexpr uint16_t psp_handle_table = 0x34;
constexpr uint16_t block_name = 8;
constexpr uint16_t block_name_length = 8;
constexpr uint8_t closed_handle = 0xFF;

// A name is kept with its last characters when it is longer: they name the file.
constexpr uint16_t name_keep = 39;
constexpr uint16_t names_kept = 12;

struct file_name_entry {
    uint8_t number;
    char name[name_keep + 1];  // "" while the entry is free
};

file_name_entry* file_names;
uint16_t next_entry;  // the one to reuse when all are taken

// The handle table of the current process: its size and where it lies; no
// handles when DOS's record of the process was not found.
struct handle_table {
    uint16_t count;
    uint16_t offset;
    uint16_t segment;
};

// The size and the far address lie side by side: one read takes all three words.
handle_table current_handle_table() {
    uint16_t psp = current_process();
    if (psp == 0) return handle_table{0, 0, 0};
    static_assert(psp_handle_table == psp_handle_count + 2);
    uint8_t bytes[6];
    read_real_bytes(bytes, psp, psp_handle_count, sizeof bytes);
    return handle_table{static_cast<uint16_t>(bytes[0] | bytes[1] << 8), static_cast<uint16_t>(bytes[2] | bytes[3] << 8),
                        static_cast<uint16_t>(bytes[4] | bytes[5] << 8)};
}

file_name_entry* entry_of(uint8_t number) {
    for (uint16_t k = 0; k < names_kept; ++k) {
        if (file_names[k].name[0] != '\0' && file_names[k].number == number) return &file_names[k];
    }
    return nullptr;
}

// The name of the open at DS:`offset`, now that it returned: where it was given,
// and where a create of a temporary file (5Ah) has put the whole name.
void note_name(uint16_t handle, uint16_t offset) {
    int16_t number = file_number_of(handle);
    if (number < 0) return;
    file_name_entry* entry = entry_of(static_cast<uint8_t>(number));
    if (entry == nullptr) {
        entry = &file_names[next_entry];
        next_entry = static_cast<uint16_t>((next_entry + 1) % names_kept);
    }
    char name[text_slot_size];
    read_string_text(name, snapshot.ds, offset);
    uint16_t length = text_length(name);
    const char* kept = length > name_keep ? name + (length - name_keep) : name;
    text_copy_cut(entry->name, kept, name_keep);
    entry->number = static_cast<uint8_t>(number);
}

// True when a handle of the current process holds the file.
bool file_held(uint8_t number) {
    handle_table table = current_handle_table();
    for (uint16_t handle = 0; handle < table.count; ++handle) {
        if (read_real_byte(table.segment, table.offset, handle) == number) return true;
    }
    return false;
}

}  // namespace

bool take_file_names() {
    if (file_names == nullptr) {
        file_names = static_cast<file_name_entry*>(heap_take(names_kept * sizeof(file_name_entry)));
        if (file_names == nullptr) return false;
        for (uint16_t k = 0; k < names_kept; ++k) file_names[k].name[0] = '\0';
    }
    return true;
}

uint16_t process_name(char* text, uint16_t psp) {
    uint16_t n = 0;
    if (psp != 0) {  // read in place: the marks put it into every message
        auto* name = reinterpret_cast<uint8_t*>(text);
        read_real_bytes(name, static_cast<uint16_t>(psp - 1), block_name, block_name_length);
        for (; n < block_name_length && name[n] != 0; ++n) {
            if (name[n] < ' ') name[n] = '?';
        }
    }
    text[n] = '\0';
    return n;
}

int16_t file_number_of(uint16_t handle) {
    handle_table table = current_handle_table();
    if (handle >= table.count) return -1;
    uint8_t number = read_real_byte(table.segment, table.offset, handle);
    return number == closed_handle ? int16_t{-1} : int16_t{number};
}

void note_file_call(uint16_t entry_ax, int16_t closed) {
    if (file_names == nullptr || (snapshot.flags & 1) != 0) return;
    uint8_t function = static_cast<uint8_t>(entry_ax >> 8);
    switch (function) {
    case 0x3C:
    case 0x3D:
    case 0x5A:
    case 0x5B: note_name(snapshot.ax, snapshot.dx); break;
    case 0x6C: note_name(snapshot.ax, snapshot.si); break;
    case 0x71:
        if (entry_ax == 0x716C) note_name(snapshot.ax, snapshot.si);
        break;
    case 0x3E:
        if (closed >= 0 && !file_held(static_cast<uint8_t>(closed))) {
            file_name_entry* entry = entry_of(static_cast<uint8_t>(closed));
            if (entry != nullptr) entry->name[0] = '\0';
        }
        break;
    default: break;
    }
}

namespace {

// The device name of a file that a standard handle held at start-up, or nullptr.
const char* standard_device_name(uint8_t number) {
    for (uint16_t k = 0; k < standard_handle_count; ++k) {
        const standard_handle& standard = standard_handles[k];
        if (standard.kind == standard_kind::none || standard.number != number) continue;
        switch (standard.kind) {
        case standard_kind::console: return "CON";
        case standard_kind::nul: return "NUL";
        case standard_kind::other_device: return k == 3 ? "AUX" : k == 4 ? "PRN" : nullptr;
        default: return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

void file_name_text(char* text, uint16_t handle) {
    text[0] = '\0';
    int16_t number = file_names != nullptr ? file_number_of(handle) : int16_t{-1};
    if (number < 0) return;
    const file_name_entry* entry = entry_of(static_cast<uint8_t>(number));
    const char* name = entry != nullptr ? entry->name : standard_device_name(static_cast<uint8_t>(number));
    if (name == nullptr) return;
    uint16_t n = text_copy_cut(text, " \"", 2);
    n = static_cast<uint16_t>(n + text_copy_cut(text + n, name, name_keep));
    text[n++] = '"';
    text[n] = '\0';
}
