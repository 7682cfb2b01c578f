// The profile reader: sections and keys of mirvex.ini, found in "." or along PATH.
#pragma once

#include <cstdint>

// key == nullptr lists the keys of `section` into `destination` (each key and a NUL,
// then one more NUL); otherwise looks `key` up, with `default_text` when it is not
// found. An empty `file_name` closes the profile file kept open between calls.
int16_t profile_read(const char* section, const char* key, const char* default_text,
                     char* destination, int16_t size, const char* file_name);

// 0 when equal with A-Z folded to a-z; else the difference of the first unequal
// folded bytes, taken as signed 8-bit values.
int16_t compare_nocase(const char* a, const char* b);

// The number of keys in a key list, before the empty entry that ends it.
int16_t count_keys(const char* key_list);
