/*
 * Copies the words into storage in one pass, resolving quotes and backslashes on the way, and ends
 * each with a NUL.
 */
#include "platform/command_words.h"

static bool is_separator(char c) { return c == ' ' || c == '\t'; }

int split_command_tail(const char* tail, char* storage, char** words, int max_words) {
    int count = 1;
    const char* in = tail;
    char* out = storage;
    for (;;) {
        while (is_separator(*in)) ++in;
        if (*in == '\0' || count >= max_words) break;
        words[count++] = out;
        bool quoted = false;
        // An unclosed quote takes the rest of the tail, blanks included; a bare pair of quotes
        // gives an empty word.
        while (*in != '\0' && (quoted || !is_separator(*in))) {
            if (*in == '\\') {
                int slashes = 0;
                while (*in == '\\') {
                    ++slashes;
                    ++in;
                }
                if (*in == '"') {
                    for (int i = 0; i < slashes / 2; ++i) *out++ = '\\';
                    // Three backslashes and a quote give one backslash and this quote, consumed
                    // here so that it cannot toggle grouping.
                    if (slashes % 2 == 1) {
                        *out++ = '"';
                        ++in;
                    }
                    // An even count leaves the quote to toggle grouping below.
                } else {
                    // Not before a quote, backslashes stay as they are, as in C:\DIR.
                    for (int i = 0; i < slashes; ++i) *out++ = '\\';
                }
                continue;
            }
            if (*in == '"') {
                quoted = !quoted;
                ++in;
                continue;
            }
            *out++ = *in++;
        }
        *out++ = '\0';
    }
    return count;
}
