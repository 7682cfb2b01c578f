// The profile reader: sections and keys of mirvex.ini, found in "." or along PATH.
// The file stays open between calls, and a lookup goes on from where the previous
// call stopped, so a listing followed by lookups of its keys reads a section about
// twice. Each call reads the file in blocks on its own stack and takes the lines'
// texts where they lie in the block; the offsets of the section headers met are
// kept, so that a call passes over other sections' lines without reading them. The
// lines a call takes in, and their order, are those of a reading line by line.
// A listing may also note, in its caller's profile_listing, where each listed
// key's value lies, so that the lookups of the listed keys in turn, the monitor's
// own order, copy each value from where it lies instead of reading on to it: a
// lookup of key i that starts right after listed line i - 1, with no header in
// between, finds line i.
#include "config/profile_reader.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr uint16_t line_limit = profile_line_limit;
constexpr uint16_t section_limit = 190;  // a line less its opening bracket
constexpr uint16_t name_limit = 191;
constexpr uint16_t path_limit = 191;
constexpr uint16_t path_variable_limit = 1023;
constexpr int directory_limit = 127;  // "." included
constexpr uint16_t block_size = 2048;
constexpr uint16_t first_read_size = 96;  // a lookup of the next listed key needs one line
constexpr uint8_t header_capacity = 64;
constexpr char end_of_file_mark = 0x1A;  // Ctrl-Z
constexpr uint32_t end_not_known = 0xFFFFFFFF;

// The section headers of the open file, in file order, as far as it has been read.
struct header_index {
    uint32_t at[header_capacity];         // the offset of each header's '['
    uint16_t name_hash[header_capacity];  // of its name with the letters folded
    uint8_t count;
    bool full;          // a header found no room: known_to stays before it
    uint32_t known_to;  // every header that begins before this offset is in `at`
};

struct profile_cache {
    text_stream* file;                        // nullptr: no profile open
    char file_name[name_limit + 1];           // meaningful only while file is open
    char current_section[section_limit + 1];  // from the last header read
    uint32_t position;                        // where the next call goes on reading
    uint32_t file_end;                        // at its size or first Ctrl-Z, once met
    uint16_t opened;                          // counts the searches for the file
    header_index headers;
};

profile_cache cache = {};

// One call's reading of the file: a block of its bytes as they are, cut at a Ctrl-Z.
// A line end stands after the bytes read, so that a loop to the end of a line looks
// for the end of the block only where it meets a line end.
struct file_scan {
    uint32_t block_start;  // the file offset of block[0]
    uint16_t length;       // bytes read into block
    uint16_t at;           // the next byte
    bool small_read;       // the next read is the call's first: first_read_size bytes
    bool last;             // nothing follows the block: the file ends, or a Ctrl-Z
    bool in_section;       // the current section is the one the call wants
    bool section_hashed;   // section_hash is set (a lookup in its section needs none)
    bool found;            // a lookup took a value
    uint16_t headers_taken;
    uint16_t section_hash;
    const char* section;
    char block[block_size + 1];
};

// What each byte ends, as a level: a byte ends everything of a lower level too.
constexpr uint8_t ends_key = 1;   // '=': the key of a key line
constexpr uint8_t ends_text = 2;  // NUL, ';': the text of a line as the profile counts it
constexpr uint8_t ends_line = 3;  // LF, VT, FF, CR

struct byte_table {
    uint8_t of[256];
};

constexpr byte_table byte_levels() {
    byte_table t = {};
    for (int c = '\n'; c <= '\r'; ++c) t.of[c] = ends_line;
    t.of[0] = t.of[static_cast<int>(';')] = ends_text;
    t.of[static_cast<int>('=')] = ends_key;
    return t;
}

constexpr byte_table levels = byte_levels();

[[gnu::always_inline]] inline uint8_t level_of(char c) { return levels.of[static_cast<uint8_t>(c)]; }

[[gnu::always_inline]] inline bool is_line_end(char c) { return level_of(c) >= ends_line; }

bool is_white(char c) { return is_blank_or_tab(c) || is_line_end(c); }

// The first byte from `p` on that ends what `level` names, where one must come.
// (Written so that the loop is four instructions in the DOS build.)
template <uint8_t level> [[gnu::always_inline]] inline const char* first_ending(const char* p) {
    if (level_of(*p) >= level) return p;
    do ++p;
    while (level_of(*p) < level);
    return p;
}

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// (A-Z folded here, not by fold_letter: this runs for every header of the file.)
uint16_t name_hash(const char* name) {
    uint16_t hash = 0;
    for (uint8_t c; (c = static_cast<uint8_t>(*name)) != 0; ++name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + ('a' - 'A'));
        hash = static_cast<uint16_t>(hash * 31 + c);
    }
    return hash;
}

// Names compare with A-Z folded; the same bytes, the usual case, are found sooner.
bool same_name(const char* a, const char* b) { return texts_equal(a, b) || compare_nocase(a, b) == 0; }

uint16_t without_trailing_blanks(const char* text, uint16_t length) {
    while (length > 0 && is_blank_or_tab(text[length - 1])) --length;
    return length;
}

void close_profile() {
    if (cache.file != nullptr) stream_close(cache.file);
    cache.file = nullptr;
}

// ---- Blocks ------------------------------------------------------------------------

uint32_t scan_offset(const file_scan* s) { return s->block_start + s->at; }

// No block read yet: reading begins at `offset`.
void empty_block_at(file_scan* s, uint32_t offset) {
    s->block_start = offset;
    s->length = 0;
    s->at = 0;
    s->last = false;
    s->block[0] = '\n';
}

// Reading goes on at `offset`: in the block when it holds that offset, else with
// the next block read.
void scan_from(file_scan* s, uint32_t offset) {
    if (offset >= s->block_start && offset <= s->block_start + s->length) {
        s->at = static_cast<uint16_t>(offset - s->block_start);
        return;
    }
    empty_block_at(s, offset);
}

void start_scan(file_scan* s, const char* section) {
    empty_block_at(s, cache.position);
    s->small_read = true;
    s->section = section;
    s->section_hashed = false;
    s->found = false;
    s->headers_taken = 0;
    s->in_section = same_name(cache.current_section, section);
}

// Moves the bytes from block[keep] on to the front (the scan's position with them;
// it is not before `keep`) and reads on after them; false at the end of the file.
// Reading never goes on from past the first Ctrl-Z, so the first one a read meets
// is the file's first, and once the end is known no read needs to look for one.
bool read_more(file_scan* s, uint16_t keep) {
    if (s->last) return false;
    auto kept = static_cast<uint16_t>(s->length - keep);
    // At most a line's text, which seldom reaches back over itself (no memmove:
    // the DOS build would keep one in its resident part).
    if (kept <= keep) {
        __builtin_memcpy(s->block, s->block + keep, kept);
    } else {
        for (uint16_t i = 0; i < kept; ++i) s->block[i] = s->block[keep + i];
    }
    s->block_start += keep;
    s->at = static_cast<uint16_t>(s->at - keep);
    auto wanted = static_cast<uint16_t>(block_size - kept);
    if (s->small_read && wanted > first_read_size) wanted = first_read_size;
    s->small_read = false;
    char* fresh = s->block + kept;
    uint32_t fresh_at = s->block_start + kept;
    uint16_t n = stream_read_at(cache.file, fresh_at, fresh, wanted);
    if (cache.file_end == end_not_known) {
        const void* mark = __builtin_memchr(fresh, end_of_file_mark, n);
        if (mark != nullptr) n = static_cast<uint16_t>(static_cast<const char*>(mark) - fresh);
        if (mark != nullptr || n < wanted) cache.file_end = fresh_at + n;
    } else if (fresh_at + n > cache.file_end) {
        n = static_cast<uint16_t>(cache.file_end - fresh_at);
    }
    s->last = fresh_at + n == cache.file_end;
    s->length = static_cast<uint16_t>(kept + n);
    s->block[s->length] = '\n';
    return n > 0;
}

// The next block, once the scan has reached the end of this one.
bool refill(file_scan* s) { return read_more(s, s->length); }

// ---- The index of headers -------------------------------------------------------
// Reading goes on only from offsets up to known_to (the start, a header of the
// index, known_to itself, or where the previous call stopped), and what is read from
// there on extends what is known.

void forget_headers() {
    cache.headers.count = 0;
    cache.headers.full = false;
    cache.headers.known_to = 0;
}

void note_read_to(uint32_t offset) {
    header_index& h = cache.headers;
    if (!h.full && offset > h.known_to) h.known_to = offset;
}

// The header of the current section begins at `at`.
void note_header(uint32_t at) {
    header_index& h = cache.headers;
    if (h.full || at < h.known_to) return;
    if (h.count == header_capacity) {
        h.full = true;
        return;
    }
    h.at[h.count] = at;
    h.name_hash[h.count] = name_hash(cache.current_section);
    ++h.count;
}

// Outside the wanted section: on to the next header of the index that may name it,
// or as far as the index knows; the lines in between belong to other sections.
void pass_other_sections(file_scan* s) {
    const header_index& h = cache.headers;
    uint32_t here = scan_offset(s);
    if (here >= h.known_to) return;
    if (!s->section_hashed) {
        s->section_hash = name_hash(s->section);
        s->section_hashed = true;
    }
    for (uint8_t i = 0; i < h.count; ++i) {
        if (h.at[i] >= here && h.name_hash[i] == s->section_hash) {
            scan_from(s, h.at[i]);
            return;
        }
    }
    scan_from(s, h.known_to);
}

// Whether `end` is at the start of a line, blanks aside: back over blanks to a line
// end, or to `from`, for which `from_begins_line` tells.
bool begins_line(const char* from, const char* end, bool from_begins_line) {
    while (end != from && is_blank_or_tab(end[-1])) --end;
    return end == from ? from_begins_line : is_line_end(end[-1]);
}

// Outside the wanted section and beyond what the index knows, at the start of a
// line: on to the next line that begins with '[' after blanks, the next header, or
// to the end of the file. No line in between matters to the call.
void pass_to_next_header(file_scan* s) {
    bool at_line_start = true;
    for (;;) {
        const char* from = s->block + s->at;
        const char* end = s->block + s->length;
        const auto* bracket = static_cast<const char*>(__builtin_memchr(from, '[', static_cast<uint16_t>(end - from)));
        if (bracket == nullptr) {
            at_line_start = begins_line(from, end, at_line_start);
            s->at = s->length;
            if (!refill(s)) return;
            continue;
        }
        if (begins_line(from, bracket, at_line_start)) {
            s->at = static_cast<uint16_t>(bracket - s->block);
            return;
        }
        s->at = static_cast<uint16_t>(bracket + 1 - s->block);
        at_line_start = false;
    }
}

// ---- Lines -------------------------------------------------------------------------

// The first character after white space, or -1 at the end of the file.
int skip_white(file_scan* s) {
    for (;;) {
        char c = s->block[s->at];
        if (!is_white(c)) return static_cast<uint8_t>(c);
        if (s->at == s->length) {
            if (!refill(s)) return -1;
            continue;
        }
        ++s->at;
    }
}

// On past the line end (or to the end of the file).
void skip_line(file_scan* s) {
    for (;;) {
        const char* p = first_ending<ends_line>(s->block + s->at);
        s->at = static_cast<uint16_t>(p - s->block);
        if (s->at != s->length) {
            ++s->at;
            return;
        }
        if (!refill(s)) return;
    }
}

// The length of the text of the line at the scan's position, counted on from `from`
// characters: up to the first byte that ends what `level` names, at most 191
// characters. The block then holds the text from the scan's position on, moved to
// its start when the text ran into the end of the block.
template <uint8_t level> uint16_t text_end(file_scan* s, uint16_t from) {
    for (;;) {
        char* text = s->block + s->at;
        // A line end stands in for the 192nd character while the loop runs.
        char* cap = s->length - s->at > line_limit ? text + line_limit : nullptr;
        char held = cap != nullptr ? *cap : '\0';
        if (cap != nullptr) *cap = '\n';
        const char* p = first_ending<level>(text + from);
        if (cap != nullptr) *cap = held;
        auto n = static_cast<uint16_t>(p - text);
        if (cap != nullptr || p != s->block + s->length || !read_more(s, s->at)) return n;
        from = n;
    }
}

// Past the line whose text ends `text_length` characters after the scan's position.
void finish_line(file_scan* s, uint16_t text_length) {
    s->at = static_cast<uint16_t>(s->at + text_length);
    skip_line(s);
    note_read_to(scan_offset(s));
}

void take_header(file_scan* s) {
    uint32_t at = scan_offset(s);
    uint16_t end = text_end<ends_text>(s, 0);
    const char* name = s->block + s->at + 1;
    uint16_t n = 0;
    while (n + 1 < end && name[n] != ']') {
        cache.current_section[n] = name[n];
        ++n;
    }
    cache.current_section[n] = '\0';
    s->in_section = same_name(cache.current_section, s->section);
    ++s->headers_taken;
    note_header(at);
    finish_line(s, end);
}

// Back to the start of the file, outside any section.
void restart_file(file_scan* s) {
    cache.current_section[0] = '\0';
    s->in_section = s->section[0] == '\0';
    scan_from(s, 0);
}

// ---- Finding the file --------------------------------------------------------------

// Joins one search directory (its first `length` characters) and the file name.
text_stream* open_in_directory(const char* directory, uint16_t length, const char* file_name) {
    char path[path_limit + 1];
    uint16_t n = 0;
    while (n < length && n < path_limit) {
        path[n] = directory[n];
        ++n;
    }
    if (n > 0 && !is_separator(path[n - 1]) && n < path_limit) path[n++] = '\\';
    while (n < path_limit && *file_name != '\0') path[n++] = *file_name++;
    path[n] = '\0';
    return stream_open(path, open_mode::read);
}

// "." first, then the non-empty elements of PATH's first 1023 characters.
text_stream* search_profile(const char* file_name) {
    text_stream* found = open_in_directory(".", 1, file_name);
    if (found != nullptr) return found;
    const char* path = environment_value("PATH");
    if (path == nullptr) return nullptr;
    int tried = 1;
    uint16_t at = 0;
    while (tried < directory_limit && at < path_variable_limit && path[at] != '\0') {
        uint16_t start = at;
        while (at < path_variable_limit && path[at] != '\0' && path[at] != ';') ++at;
        if (at > start) {
            ++tried;
            found = open_in_directory(path + start, static_cast<uint16_t>(at - start), file_name);
            if (found != nullptr) return found;
        }
        if (at < path_variable_limit && path[at] == ';') ++at;
    }
    return nullptr;
}

// Keeps the open file when the name matches (the call may then wrap once);
// otherwise searches afresh (and the call may not wrap).
bool select_file(const char* file_name) {
    if (cache.file != nullptr && same_name(cache.file_name, file_name)) return true;
    close_profile();
    text_copy_cut(cache.file_name, file_name, name_limit);
    cache.file = search_profile(file_name);
    cache.current_section[0] = '\0';
    cache.position = 0;
    cache.file_end = end_not_known;
    forget_headers();
    ++cache.opened;
    return false;
}

// ---- Keys and values ----------------------------------------------------------------

// Reads on to the next key line of the scan's section, taking in the headers on the
// way; at the end of the file wraps once if allowed. False at the (final) end; else
// the scan stands at the key line's first character, for finish_line to pass it.
bool next_key_line(file_scan* s, bool* may_wrap) {
    for (;;) {
        if (!s->in_section) {
            pass_other_sections(s);
            if (scan_offset(s) >= cache.headers.known_to) pass_to_next_header(s);
        }
        int c = skip_white(s);
        if (c < 0) {
            note_read_to(scan_offset(s));
            if (!*may_wrap) return false;
            *may_wrap = false;
            restart_file(s);
            continue;
        }
        if (c == '[') {
            take_header(s);
        } else if (!s->in_section || c == ';' || c == '\0') {
            finish_line(s, 0);
        } else {
            return true;
        }
    }
}

// The key of the key line at the scan's position, up to its first equals sign and
// without trailing blanks, is `key` with A-Z folded to a-z.
bool is_key(const char* text, uint16_t length, const char* key) {
    length = without_trailing_blanks(text, length);
    for (uint16_t i = 0; i < length; ++i) {
        if (fold_letter(text[i]) != fold_letter(key[i]) || key[i] == '\0') return false;
    }
    return key[length] == '\0';
}

int16_t copy_default(char* destination, int16_t size, const char* default_text) {
    if (size <= 0) return 0;
    int16_t n = 0;
    while (n < size && default_text[n] != '\0') {
        destination[n] = default_text[n];
        ++n;
    }
    if (n < size) destination[n] = '\0';
    destination[size - 1] = '\0';
    return static_cast<int16_t>(text_length(destination));
}

// Where the value after the equals sign at `key_end` lies in the line's text: from
// its first character after blanks (the result) to the end of the text (*end).
uint16_t value_bounds(file_scan* s, uint16_t key_end, uint16_t* end) {
    bool has_value = key_end < line_limit && s->block[s->at + key_end] == '=';
    *end = has_value ? text_end<ends_text>(s, static_cast<uint16_t>(key_end + 1)) : key_end;
    const char* text = s->block + s->at;
    uint16_t from = has_value ? static_cast<uint16_t>(key_end + 1) : key_end;
    while (from < *end && is_blank_or_tab(text[from])) ++from;
    return from;
}

// The `length` characters of a value at `text` without trailing blanks, cut to
// size - 1 characters first.
int16_t copy_value(const char* text, uint16_t length, char* destination, int16_t size) {
    if (length > size - 1) length = static_cast<uint16_t>(size - 1);
    length = without_trailing_blanks(text, length);
    __builtin_memcpy(destination, text, length);
    destination[length] = '\0';
    return static_cast<int16_t>(length);
}

// The value after the equals sign at `key_end`, without its leading and trailing
// blanks, cut to size - 1 characters.
int16_t take_value(file_scan* s, uint16_t key_end, char* destination, int16_t size) {
    uint16_t end;
    uint16_t from = value_bounds(s, key_end, &end);
    int16_t n = copy_value(s->block + s->at + from, static_cast<uint16_t>(end - from), destination, size);
    finish_line(s, end);
    s->found = true;
    return n;
}

int16_t look_up(file_scan* s, const char* key, char* destination, int16_t size, bool may_wrap,
                int16_t default_length) {
    while (next_key_line(s, &may_wrap)) {
        uint16_t key_end = text_end<ends_key>(s, 0);
        if (!is_key(s->block + s->at, key_end, key)) {
            finish_line(s, key_end);
            continue;
        }
        if (size > 0) return take_value(s, key_end, destination, size);
        finish_line(s, key_end);
        return 0;
    }
    return default_length;
}

// Notes where the value of the listed key at `key_at` in the listing lies: `length`
// characters from `value_at`, `trimmed` of them before its trailing blanks; the
// scan stands past its line. False once no more can be noted: the lookups of the
// later keys read on to their lines.
bool note_listed_line(profile_listing* notes, const file_scan* s, uint32_t value_at, uint16_t key_at,
                      uint16_t length, uint16_t trimmed, uint16_t* headers_before) {
    uint32_t after = scan_offset(s);
    if (notes->count == profile_listing::capacity || after > 0xFFFF) return false;
    profile_listing::line& line = notes->lines[notes->count++];
    line.value_at = static_cast<uint16_t>(value_at);
    line.after = static_cast<uint16_t>(after);
    line.key_at = key_at;
    line.value_length = static_cast<uint8_t>(length);
    line.value_trimmed = static_cast<uint8_t>(trimmed);
    line.new_part = s->headers_taken != *headers_before;
    *headers_before = s->headers_taken;
    return true;
}

// Lists the key of the key line at the scan's position, `key_end` characters up to
// its equals sign, when it is not empty and the list has room: where it went, or -1.
[[gnu::always_inline]] inline int16_t list_key(const file_scan* s, uint16_t key_end, char* destination, int16_t size,
                                               int* total) {
    const char* key = s->block + s->at;
    uint16_t length = without_trailing_blanks(key, key_end);
    if (length == 0 || *total + length + 2 > size) return -1;
    auto key_at = static_cast<int16_t>(*total);
    __builtin_memcpy(destination + *total, key, length);
    destination[*total + length] = '\0';
    *total += length + 1;
    destination[*total] = '\0';
    return key_at;
}

// A listing needs only the keys, but notes where each listed key's value lies.
// Without `notes`, nothing is noted.
int16_t list_keys(file_scan* s, char* destination, int16_t size, profile_listing* notes) {
    bool may_wrap = false;
    int total = 0;
    bool noting = notes != nullptr;
    if (noting) notes->opened = cache.opened;
    uint16_t headers_before = 0;
    while (next_key_line(s, &may_wrap)) {
        uint16_t key_end = text_end<ends_key>(s, 0);
        int16_t key_at = list_key(s, key_end, destination, size, &total);
        if (key_at < 0 || !noting) {
            finish_line(s, key_end);
            continue;
        }
        uint32_t at = scan_offset(s);
        uint16_t end;
        uint16_t from = value_bounds(s, key_end, &end);
        auto value_length = static_cast<uint16_t>(end - from);
        uint16_t trimmed = without_trailing_blanks(s->block + s->at + from, value_length);
        finish_line(s, end);
        noting = note_listed_line(notes, s, at + from, static_cast<uint16_t>(key_at), value_length, trimmed,
                                  &headers_before);
    }
    return static_cast<int16_t>(total);
}

// A listing that hands each listed key's value on; *taken_to gets the offset past
// the last line whose value was handed on. Each key line's text (its first
// line_limit characters) lies in the block, with a line end after it, while its key
// is listed and its value handed on.
int16_t list_keys_taking(file_scan* s, char* destination, int16_t size, profile_value_taker* taker,
                         uint32_t* taken_to) {
    bool may_wrap = false;
    int total = 0;
    uint16_t headers_at_last_taken = 0;
    while (next_key_line(s, &may_wrap)) {
        if (s->length - s->at <= line_limit) read_more(s, s->at);  // at the file's end, nothing to read
        char* text = s->block + s->at;
        char* cap = s->length - s->at > line_limit ? text + line_limit : nullptr;
        char held = cap != nullptr ? *cap : '\0';
        if (cap != nullptr) *cap = '\n';
        auto key_end = static_cast<uint16_t>(first_ending<ends_key>(text) - text);
        int16_t key_at = list_key(s, key_end, destination, size, &total);
        uint16_t text_length = key_end;
        if (key_at >= 0) {
            // A header between two listed lines: a lookup may find another line.
            if (*taken_to != 0 && s->headers_taken != headers_at_last_taken) taker->whole = false;
            headers_at_last_taken = s->headers_taken;
            const char* value = text + (text[key_end] == '=' ? key_end + 1 : key_end);
            const char* end = taker->take(taker, destination + key_at, value);
            if (end != nullptr) text_length = static_cast<uint16_t>(end - text);
        }
        if (cap != nullptr) *cap = held;
        finish_line(s, text_length);
        if (key_at >= 0) *taken_to = scan_offset(s);
    }
    return static_cast<int16_t>(total);
}

// The lookup of the listed key after the one that the last call stopped after, in
// the same part of the listed section, needs no reading on: the lookup from there
// would find its line next (the lines in between hold no key that was listed
// after it, and no header). The value is copied from where it lies, and the
// reader then stands where that lookup would have stopped. False, with nothing
// changed, for every other lookup.
bool look_up_next_listed(profile_listing* notes, const char* section, const char* key, const char* default_text,
                         char* destination, int16_t size, const char* file_name, int16_t* result) {
    auto next = static_cast<uint16_t>(notes->found + 1);
    if (notes->found < 0 || next >= notes->count || size <= 0) return false;
    const profile_listing::line& line = notes->lines[next];
    if (key != notes->keys + line.key_at || section != notes->section || file_name != notes->file_name ||
        line.new_part || cache.file == nullptr || notes->opened != cache.opened ||
        cache.position != notes->lines[next - 1].after) {
        return false;
    }
    copy_default(destination, size, default_text);
    if (line.value_length <= size - 1) {  // the whole value fits: only its text is copied
        stream_read_at(cache.file, line.value_at, destination, line.value_trimmed);
        destination[line.value_trimmed] = '\0';
        *result = line.value_trimmed;
    } else {
        char text[line_limit + 1];
        stream_read_at(cache.file, line.value_at, text, line.value_length);
        *result = copy_value(text, line.value_length, destination, size);
    }
    cache.position = line.after;
    notes->found = static_cast<int16_t>(next);
    return true;
}

// After a lookup that read the file: which noted line it stopped after, if any.
void note_found_line(profile_listing* notes, const file_scan* s, const char* section, const char* key,
                     const char* file_name) {
    auto next = static_cast<uint16_t>(notes->found + 1);
    bool stopped_after_next = s->found && next < notes->count && notes->opened == cache.opened &&
                              cache.position == notes->lines[next].after && section == notes->section &&
                              file_name == notes->file_name && key == notes->keys + notes->lines[next].key_at;
    notes->found = stopped_after_next ? static_cast<int16_t>(next) : int16_t{-1};
}

// The lookups of a whole listing's keys in turn: the first wraps to the start of
// the file and stops after the section's first listed line, each later one after
// the next listed line, the last after the line that `taken_to` ends.
void stand_as_after_lookups(const char* section, uint32_t taken_to) {
    cache.position = taken_to;
    text_copy_cut(cache.current_section, section, section_limit);
}

int16_t read_profile(file_scan* s, const char* key, char* destination, int16_t size, bool may_wrap,
                     int16_t default_length, profile_listing* notes, profile_value_taker* taker,
                     uint32_t* taken_to) {
    if (key != nullptr) return look_up(s, key, destination, size, may_wrap, default_length);
    restart_file(s);
    if (taker != nullptr) return list_keys_taking(s, destination, size, taker, taken_to);
    return list_keys(s, destination, size, notes);
}

int16_t read_noted(const char* section, const char* key, const char* default_text, char* destination,
                   int16_t size, const char* file_name, profile_listing* notes,
                   profile_value_taker* taker = nullptr) {
    if (file_name[0] == '\0') {
        close_profile();
        return 0;
    }
    int16_t result;
    bool noted_lookup = key != nullptr && notes != nullptr;
    if (noted_lookup && look_up_next_listed(notes, section, key, default_text, destination, size, file_name, &result)) {
        return result;
    }
    bool may_wrap = select_file(file_name);
    int16_t default_length = 0;
    if (key != nullptr) {
        default_length = copy_default(destination, size, default_text);
    } else if (size > 0) {
        destination[0] = '\0';
    }
    if (cache.file == nullptr) return default_length;
    file_scan scan;
    start_scan(&scan, section);
    uint32_t taken_to = 0;
    result = read_profile(&scan, key, destination, size, may_wrap, default_length, notes, taker, &taken_to);
    cache.position = scan_offset(&scan);
    if (taker != nullptr && taker->whole && taken_to != 0) stand_as_after_lookups(section, taken_to);
    if (noted_lookup) note_found_line(notes, &scan, section, key, file_name);
    return result;
}

// The profile checker's listing of the headers is host code: the DOS build leaves
// it out, since another caller of the scan's steps would change what the compiler
// inlines in the monitor's own reading.
#ifndef MIRVEX_DOS_BUILD

// Every header of the file in file order, each handed to `take` with its name as
// the reader takes it (up to its ']', the text cut as a header line's) and the
// offset of its '['.
int16_t list_headers(file_scan* s, profile_header_taker* taker) {
    int16_t count = 0;
    restart_file(s);
    for (int c; (c = skip_white(s)) >= 0;) {
        if (c != '[') {
            finish_line(s, 0);
            continue;
        }
        uint32_t at = scan_offset(s);
        take_header(s);
        taker->take(taker, cache.current_section, at);
        ++count;
    }
    return count;
}

#endif

}  // namespace

#ifndef MIRVEX_DOS_BUILD
int16_t profile_list_sections(const char* file_name, profile_header_taker* taker) {
    select_file(file_name);
    if (cache.file == nullptr) return 0;
    file_scan scan;
    start_scan(&scan, "");
    int16_t count = list_headers(&scan, taker);
    cache.position = scan_offset(&scan);
    return count;
}
#endif

int16_t profile_read(const char* section, const char* key, const char* default_text,
                     char* destination, int16_t size, const char* file_name) {
    return read_noted(section, key, default_text, destination, size, file_name, nullptr);
}

int16_t profile_list_noted(const char* section, char* destination, int16_t size, const char* file_name,
                           profile_listing* notes) {
    notes->section = section;
    notes->file_name = file_name;
    notes->keys = destination;
    notes->count = 0;
    notes->found = -1;
    return read_noted(section, nullptr, "", destination, size, file_name, notes);
}

int16_t profile_read_listed(const char* section, const char* key, const char* default_text, char* destination,
                            int16_t size, const char* file_name, profile_listing* notes) {
    return read_noted(section, key, default_text, destination, size, file_name, notes);
}

int16_t profile_list_taking(const char* section, char* destination, int16_t size, const char* file_name,
                            profile_value_taker* taker) {
    taker->whole = true;
    return read_noted(section, nullptr, "", destination, size, file_name, nullptr, taker);
}

int16_t compare_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int8_t x = static_cast<int8_t>(fold_letter(*a));
        int8_t y = static_cast<int8_t>(fold_letter(*b));
        if (x != y) return static_cast<int16_t>(x - y);
        if (x == 0) return 0;
    }
}

int16_t count_keys(const char* key_list) {
    int16_t count = 0;
    for (const char* key = key_list; *key != '\0'; key += text_length(key) + 1) ++count;
    return count;
}
