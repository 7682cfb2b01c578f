// Splitting a DOS command tail into words: blanks and tabs separate words; double
// quotes group and are dropped; 2n backslashes before a quote give n backslashes and
// the quote toggles grouping, 2n+1 give n backslashes and a literal quote.
#pragma once

#include <cstdint>

// Words are stored one after another in `storage` (strlen(tail) + 1 bytes suffice)
// and listed in `words` after `words[0]`, which the caller fills. Returns the count
// of words including word 0; at most `max_words`, the rest is dropped.
int split_command_tail(const char* tail, char* storage, char** words, int max_words);
