// The profile reader: sections and keys of mirvex.ini, found in "." or along PATH.
// The file stays open between calls, and a lookup goes on from where the previous
// call stopped, so a listing followed by lookups of its keys reads the file about twice.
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

struct profile_cache {
    text_stream* file;                        // nullptr: no profile open
    char file_name[name_limit + 1];           // meaningful only while file is open
    char current_section[section_limit + 1];  // from the last header read
};

profile_cache cache = {};

bool is_line_end(int c) { return c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_white(int c) { return c == ' ' || c == '\t' || is_line_end(c); }

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

void close_profile() {
    if (cache.file != nullptr) stream_close(cache.file);
    cache.file = nullptr;
}

// Back to the start of the file, outside any section; false when the stream cannot.
bool restart_file() {
    cache.current_section[0] = '\0';
    return stream_rewind(cache.file);
}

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
    return false;
}

// The first character after white space, or -1 at the end of the file.
int skip_white() {
    int c;
    do {
        c = stream_get(cache.file);
    } while (c >= 0 && is_white(c));
    return c;
}

// Reads the line that begins with `first` up to and including its line end. Only
// the first 191 characters are kept; a NUL among them ends the text as every later
// step sees it, so what follows it on the line is read and ignored.
void read_line(int first, char* line) {
    uint16_t n = 0;
    for (int c = first; c >= 0 && !is_line_end(c); c = stream_get(cache.file)) {
        if (n < line_limit) line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
}

void cut_comment(char* line) {
    for (; *line != '\0'; ++line) {
        if (*line == ';') {
            *line = '\0';
            return;
        }
    }
}

void take_section_name(const char* after_bracket) {
    uint16_t n = 0;
    while (n < section_limit && after_bracket[n] != '\0' && after_bracket[n] != ']') {
        cache.current_section[n] = after_bracket[n];
        ++n;
    }
    cache.current_section[n] = '\0';
}

void cut_trailing_blanks(char* text, uint16_t length) {
    while (length > 0 && is_blank_or_tab(text[length - 1])) text[--length] = '\0';
}

// Reads lines up to the next key line of `section`, taking in the headers on the
// way; at the end of the file wraps once if allowed. False at the (final) end.
bool next_key_line(const char* section, char* line, bool* may_wrap) {
    for (;;) {
        int c = skip_white();
        if (c < 0) {
            if (!*may_wrap) return false;
            *may_wrap = false;
            if (!restart_file()) return false;
            continue;
        }
        read_line(c, line);
        cut_comment(line);
        if (line[0] == '\0') continue;
        if (line[0] == '[') {
            take_section_name(line + 1);
            continue;
        }
        if (compare_nocase(cache.current_section, section) == 0) return true;
    }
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

int16_t look_up(const char* section, const char* key, char* destination, int16_t size,
                bool may_wrap, int16_t default_length) {
    char line[line_limit + 1];
    while (next_key_line(section, line, &may_wrap)) {
        const char* value = split_key_line(line);
        if (compare_nocase(line, key) != 0) continue;
        if (size <= 0) return 0;
        uint16_t n = text_copy_cut(destination, value, static_cast<uint16_t>(size - 1));
        cut_trailing_blanks(destination, n);
        return static_cast<int16_t>(text_length(destination));
    }
    return default_length;
}

int16_t list_keys(const char* section, char* destination, int16_t size) {
    char line[line_limit + 1];
    bool may_wrap = false;
    int total = 0;
    while (next_key_line(section, line, &may_wrap)) {
        split_key_line(line);
        int length = text_length(line);
        if (length == 0 || total + length + 2 > size) continue;
        text_copy_cut(destination + total, line, static_cast<uint16_t>(length));
        total += length + 1;
        destination[total] = '\0';
    }
    return static_cast<int16_t>(total);
}

}  // namespace

int16_t profile_read(const char* section, const char* key, const char* default_text,
                     char* destination, int16_t size, const char* file_name) {
    if (file_name[0] == '\0') {
        close_profile();
        return 0;
    }
    bool may_wrap = select_file(file_name);
    if (key != nullptr) {
        int16_t default_length = copy_default(destination, size, default_text);
        if (cache.file == nullptr) return default_length;
        return look_up(section, key, destination, size, may_wrap, default_length);
    }
    if (size > 0) destination[0] = '\0';
    if (cache.file == nullptr || !restart_file()) return 0;
    return list_keys(section, destination, size);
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
