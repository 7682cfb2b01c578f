// The values of the forms of data and answers that platform/operand_names.h names:
// bytes as C escapes with a count, bytes and words of memory as numbers, the packed
// DOS date and time, memory at the current DTA, byte registers as characters,
// drive letters or readiness, and the failure of a call. Their code lies with the
// results' part, which stays resident only when some rule names one.
#pragma once

#include <cstdint>

// At most this many bytes of an escaped form are shown; more are cut with "...".
constexpr uint16_t escaped_bytes_shown = 32;

// True, with its word, when the operand is one of these forms; `is_text` is set
// when the word designates the text slot that the form has just filled.
bool operand_form_word(const char* text, uint16_t& word, bool& is_text);

// The bytes as the escaped form writes them, in double quotes, "..." after the
// closing quote when `count` is more than escaped_bytes_shown; `text` needs
// 4 * escaped_bytes_shown + 6 bytes. Returns the length.
uint16_t escape_bytes(char* text, const uint8_t* bytes, uint16_t count);

// "YYYY-MM-DD" of a packed DOS date, and " HH:MM:SS" of a packed time after it
// when `with_time`; `text` needs 20 bytes. Returns the length.
uint16_t dos_date_time_text(char* text, uint16_t date, uint16_t time, bool with_time);
