// The profile reader: sections and keys of mirvex.ini, found in "." or along PATH.
#pragma once

#include <cstdint>

// key == nullptr lists the keys of `section` into `destination` (each key and a NUL,
// then one more NUL); otherwise looks `key` up, with `default_text` when it is not
// found. An empty `file_name` closes the profile file kept open between calls.
int16_t profile_read(const char* section, const char* key, const char* default_text,
                     char* destination, int16_t size, const char* file_name);

// Where the lines of one listing lie, kept by the caller (on its stack) while it
// looks the listed keys up in turn: the lookup of the listed key after the one
// looked up last copies the value from where it lies instead of reading on to
// it. Results and the reader's state afterwards are those of profile_read. The
// quick way is taken only for the same section, key and file name texts at the
// same places as in the listing (the key where the listing wrote it), which the
// caller leaves unchanged meanwhile; any other lookup reads the file as usual.
struct profile_listing {
    static constexpr uint16_t capacity = 256;  // later keys are looked up as usual
    struct line {
        uint16_t value_at;     // the value's first character in the file
        uint16_t after;        // past the line end: where a lookup that found it stops
        uint16_t key_at;       // the key in the listing's destination
        uint8_t value_length;  // to the end of the line's text, trailing blanks included
        uint8_t value_trimmed;  // without them
        bool new_part;         // a header lies between the line before and this one
    };
    const char* section;
    const char* file_name;
    const char* keys;  // the listing's destination
    uint16_t opened;   // which opening of the file the lines belong to
    uint16_t count;    // lines noted
    int16_t found;     // the noted line that the last noted lookup stopped after; -1: none
    line lines[capacity];
};

// profile_read's listing, noting its lines in `notes`.
int16_t profile_list_noted(const char* section, char* destination, int16_t size, const char* file_name,
                           profile_listing* notes);

// profile_read's lookup, quick for the listed key after the one last looked up
// with the same notes.
int16_t profile_read_listed(const char* section, const char* key, const char* default_text, char* destination,
                            int16_t size, const char* file_name, profile_listing* notes);

// A listing that hands each listed key's value on as it meets it, so that a caller
// that would look the listed keys up in turn need not: `take` gets the key (where
// the listing wrote it) and the value where it lies in the file's line, its first
// character after the equals sign: the value, less its leading and trailing
// blanks, is what a lookup of the key gives, and it ends, for the call's time, at
// the first NUL, semicolon or line end (LF, VT, FF, CR). `take` returns where it
// found that end, or nullptr. `whole` tells afterwards whether the lookups of the
// listed keys in turn, the first to the last, would give exactly the values handed
// on (the section is one run of lines, with no header among them); the reader
// then stands where those lookups would have left it. Otherwise the values handed
// on are to be dropped, and the keys looked up as usual.
struct profile_value_taker {
    const char* (*take)(profile_value_taker* taker, const char* key, const char* value);
    bool whole;
};
int16_t profile_list_taking(const char* section, char* destination, int16_t size, const char* file_name,
                            profile_value_taker* taker);

// The section headers of the file, for the profile checker: each header's name
// and the offset of its '[' go to `take`, in file order; returns their count.
struct profile_header_taker {
    void (*take)(profile_header_taker* taker, const char* name, uint32_t at);
};
int16_t profile_list_sections(const char* file_name, profile_header_taker* taker);

// The longest text of a line that the reader takes (up to a ';', a NUL or the line
// end); the rest of a longer line is not read.
constexpr uint16_t profile_line_limit = 191;

// 0 when equal with A-Z folded to a-z; else the difference of the first unequal
// folded bytes, taken as signed 8-bit values.
int16_t compare_nocase(const char* a, const char* b);

// The number of keys in a key list, before the empty entry that ends it.
int16_t count_keys(const char* key_list);
