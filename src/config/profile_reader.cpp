// The profile reader: sections and keys of mirvex.ini, found in "." or along PATH.
// The file stays open between calls, and a lookup goes on from where the previous
// call stopped, so a listing followed by lookups of its keys reads a section about
// twice. The file is read in blocks on the stack of each call, and the offsets of
// the section headers met are kept, so that a call passes over the lines of other
// sections without reading them; the lines it reads, and their order, are the same.
#include "config/profile_reader.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr uint16_t line_limit = 191;
constexpr uint16_t section_limit = 190;  // a line less its opening bracket
constexpr uint16_t name_limit = 191;
constexpr uint16_t path_limit = 191;
constexpr uint16_t path_variable_limit = 1023;
constexpr int directory_limit = 127;  // "." included
constexpr uint16_t block_size = 512;
constexpr uint8_t header_capacity = 64;
constexpr char end_of_file_mark = 0x1A;  // Ctrl-Z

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
    uint16_t next_line_bytes;                 // from there through the next line end; 0: not known
    header_index headers;
};

profile_cache cache = {};

// One call's reading of the file: a block of its bytes as they are, cut at a Ctrl-Z.
// A line end stands after the bytes read, so that the loops over a line look for the
// end of the block only where they meet a line end.
struct file_scan {
    uint32_t block_start;  // the file offset of block[0]
    uint16_t length;       // bytes read into block
    uint16_t at;           // the next byte
    uint16_t first_read;   // bytes the next read asks for, when not a whole block
    bool last;             // nothing follows the block: the file ends, or a Ctrl-Z
    bool in_section;       // the current section is the one the call wants
    uint16_t section_hash;
    const char* section;
    char block[block_size + 1];
};

// LF, VT, FF and CR, in one test: the loops over the file make it at every byte.
[[gnu::always_inline]] inline bool is_line_end(char c) { return static_cast<uint8_t>(c - '\n') <= '\r' - '\n'; }

[[gnu::always_inline]] inline bool is_white(char c) { return c == ' ' || c == '\t' || is_line_end(c); }

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

uint16_t name_hash(const char* name) {
    uint16_t hash = 0;
    for (; *name != '\0'; ++name) hash = static_cast<uint16_t>(hash * 31 + static_cast<uint8_t>(fold_letter(*name)));
    return hash;
}

void close_profile() {
    if (cache.file != nullptr) stream_close(cache.file);
    cache.file = nullptr;
}

// ---- Reading blocks ------------------------------------------------------------

uint32_t scan_offset(const file_scan* s) { return s->block_start + s->at; }

// No block read yet: reading begins at `offset`, and the first read asks for
// `first_read` bytes (0: a whole block).
void empty_block_at(file_scan* s, uint32_t offset, uint16_t first_read) {
    s->block_start = offset;
    s->length = 0;
    s->at = 0;
    s->first_read = first_read;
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
    empty_block_at(s, offset, 0);
}

void start_scan(file_scan* s, const char* section) {
    empty_block_at(s, cache.position, cache.next_line_bytes);
    s->section = section;
    s->section_hash = name_hash(section);
    s->in_section = compare_nocase(cache.current_section, section) == 0;
}

// The block after the one read; false at the end of the file.
bool refill(file_scan* s) {
    if (s->last) return false;
    s->block_start += s->length;
    s->at = 0;
    uint16_t wanted = s->first_read != 0 ? s->first_read : block_size;
    s->first_read = 0;
    uint16_t n = stream_read_at(cache.file, s->block_start, s->block, wanted);
    s->last = n < wanted;
    const void* mark = __builtin_memchr(s->block, end_of_file_mark, n);
    if (mark != nullptr) {
        n = static_cast<uint16_t>(static_cast<const char*>(mark) - s->block);
        s->last = true;
    }
    s->length = n;
    s->block[n] = '\n';
    return n > 0;
}

// ---- The index of headers --------------------------------------------------------
// Reading goes on from offsets before known_to (the start, a header of the index,
// known_to itself, or where the previous call stopped), so what is read from there
// extends what is known.

void forget_headers() {
    cache.headers.count = 0;
    cache.headers.full = false;
    cache.headers.known_to = 0;
}

void note_read_to(uint32_t offset) {
    header_index& h = cache.headers;
    if (!h.full && offset > h.known_to) h.known_to = offset;
}

void note_header(uint32_t at, uint32_t line_end) {
    header_index& h = cache.headers;
    if (h.full) return;
    if (at >= h.known_to) {
        if (h.count == header_capacity) {
            h.full = true;
            return;
        }
        h.at[h.count] = at;
        h.name_hash[h.count] = name_hash(cache.current_section);
        ++h.count;
    }
    note_read_to(line_end);
}

// Outside the wanted section: on to the next header that may name it, or as far as
// the index knows; the lines in between belong to other sections.
void pass_other_sections(file_scan* s) {
    const header_index& h = cache.headers;
    uint32_t here = scan_offset(s);
    if (here >= h.known_to) return;
    for (uint8_t i = 0; i < h.count; ++i) {
        if (h.at[i] >= here && h.name_hash[i] == s->section_hash) {
            scan_from(s, h.at[i]);
            return;
        }
    }
    scan_from(s, h.known_to);
}

// ---- Lines -------------------------------------------------------------------------

// The first character after white space, or -1 at the end of the file.
int skip_white(file_scan* s) {
    for (;;) {
        auto c = static_cast<uint8_t>(s->block[s->at]);
        if (c > ' ') return c;
        if (s->at == s->length) {
            if (!refill(s)) return -1;
            continue;
        }
        if (!is_white(c)) return c;
        ++s->at;
    }
}

// On past the line end (or to the end of the file).
void skip_line(file_scan* s) {
    for (;;) {
        char c = s->block[s->at];
        if (is_line_end(c)) {
            if (s->at == s->length) {
                if (!refill(s)) return;
                continue;
            }
            ++s->at;
            return;
        }
        ++s->at;
    }
}

// Reads the line from its first character up to and including its line end. Only
// the first 191 characters count; a NUL or a semicolon among them ends the text as
// every later step sees it, and so does `stop` (';', or '=' when only the key is
// wanted); what follows is passed over.
void read_line(file_scan* s, char* line, char stop) {
    uint16_t n = 0;
    for (;;) {
        char c = s->block[s->at];
        if (is_line_end(c)) {
            if (s->at == s->length) {
                if (!refill(s)) break;
                continue;
            }
            ++s->at;
            break;
        }
        if (c == ';' || c == stop || c == '\0' || n == line_limit) {
            skip_line(s);
            break;
        }
        line[n++] = c;
        ++s->at;
    }
    line[n] = '\0';
}

void take_section_name(file_scan* s, const char* after_bracket) {
    uint16_t n = 0;
    while (n < section_limit && after_bracket[n] != '\0' && after_bracket[n] != ']') {
        cache.current_section[n] = after_bracket[n];
        ++n;
    }
    cache.current_section[n] = '\0';
    s->in_section = compare_nocase(cache.current_section, s->section) == 0;
}

// The bytes from where the scan stands through the end of the next line that is
// not blank, when the block holds them (else 0): a call goes on from there, and a
// lookup of the next key in a listing needs just that line.
uint16_t next_line_bytes(const file_scan* s) {
    uint16_t at = s->at;
    while (at < s->length && is_white(s->block[at])) ++at;
    while (at < s->length && !is_line_end(s->block[at])) ++at;
    return at < s->length ? static_cast<uint16_t>(at + 1 - s->at) : 0;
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
    if (cache.file != nullptr && compare_nocase(cache.file_name, file_name) == 0) return true;
    close_profile();
    text_copy_cut(cache.file_name, file_name, name_limit);
    cache.file = search_profile(file_name);
    cache.current_section[0] = '\0';
    cache.position = 0;
    cache.next_line_bytes = 0;
    forget_headers();
    return false;
}

// ---- Keys and values ----------------------------------------------------------------

// Reads lines up to the next key line of the scan's section, taking in the headers
// on the way; at the end of the file wraps once if allowed. False at the (final) end.
bool next_key_line(file_scan* s, char* line, char stop, bool* may_wrap) {
    for (;;) {
        if (!s->in_section) pass_other_sections(s);
        int c = skip_white(s);
        if (c < 0) {
            note_read_to(scan_offset(s));
            if (!*may_wrap) return false;
            *may_wrap = false;
            restart_file(s);
            continue;
        }
        uint32_t line_start = scan_offset(s);
        if (c == '[') {
            read_line(s, line, ';');
            take_section_name(s, line + 1);
            note_header(line_start, scan_offset(s));
            continue;
        }
        if (!s->in_section) {
            skip_line(s);
            note_read_to(scan_offset(s));
            continue;
        }
        read_line(s, line, stop);
        note_read_to(scan_offset(s));
        if (line[0] != '\0') return true;
    }
}

void cut_trailing_blanks(char* text, uint16_t length) {
    while (length > 0 && is_blank_or_tab(text[length - 1])) text[--length] = '\0';
}

// Splits a key line at its first equals sign: `line` keeps the key without its
// trailing blanks, and the result is the value without its leading ones.
char* split_key_line(char* line) {
    char* value = line;
    while (*value != '\0' && *value != '=') ++value;
    char* key_end = value;
    if (*value == '=') *value++ = '\0';
    cut_trailing_blanks(line, static_cast<uint16_t>(key_end - line));
    while (is_blank_or_tab(*value)) ++value;
    return value;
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

int16_t look_up(file_scan* s, const char* key, char* destination, int16_t size, bool may_wrap,
                int16_t default_length) {
    char line[line_limit + 1];
    while (next_key_line(s, line, ';', &may_wrap)) {
        const char* value = split_key_line(line);
        if (compare_nocase(line, key) != 0) continue;
        if (size <= 0) return 0;
        uint16_t n = text_copy_cut(destination, value, static_cast<uint16_t>(size - 1));
        cut_trailing_blanks(destination, n);
        return static_cast<int16_t>(text_length(destination));
    }
    return default_length;
}

// A listing needs only the keys: each line is read up to its equals sign.
int16_t list_keys(file_scan* s, char* destination, int16_t size) {
    char line[line_limit + 1];
    bool may_wrap = false;
    int total = 0;
    while (next_key_line(s, line, '=', &may_wrap)) {
        split_key_line(line);
        int length = text_length(line);
        if (length == 0 || total + length + 2 > size) continue;
        text_copy_cut(destination + total, line, static_cast<uint16_t>(length));
        total += length + 1;
        destination[total] = '\0';
    }
    return static_cast<int16_t>(total);
}

int16_t read_profile(file_scan* s, const char* key, char* destination, int16_t size, bool may_wrap,
                     int16_t default_length) {
    if (key != nullptr) return look_up(s, key, destination, size, may_wrap, default_length);
    restart_file(s);
    return list_keys(s, destination, size);
}

}  // namespace

int16_t profile_read(const char* section, const char* key, const char* default_text,
                     char* destination, int16_t size, const char* file_name) {
    if (file_name[0] == '\0') {
        close_profile();
        return 0;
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
    int16_t result = read_profile(&scan, key, destination, size, may_wrap, default_length);
    cache.position = scan_offset(&scan);
    cache.next_line_bytes = next_line_bytes(&scan);
    return result;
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
