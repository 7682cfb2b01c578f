// Folding of repeated messages: a message equal to the one before is counted, not
// written, and the run's count goes out as a line of its own ahead of the message
// that ends it. log_message (log_message.cpp, or platform/dos/log_message.S) expands
// each message and compares it with the kept one; the rest is here, with the end of
// the run, which brings the count line of an open run before the held text.
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"
#include "intercept/text_slots.h"

char fold_kept[fold_keep];
uint16_t fold_kept_length;
uint32_t fold_repeats;

namespace {

// Without its first character when the repeated message ended its line.
constexpr char count_line_format[] = "\n... %lu more\n";

// The slot text that word `i` designates, or nullptr: a word outside the text set,
// or one that designates no slot. The held text is never an input (*held set).
const char* slot_text_of(const uint16_t* words, text_word_set text_words, int i, bool* held) {
    if ((text_words >> i & 1) == 0) return nullptr;
    const char* text = designated_text(words[i]);
    if (text == pending_buffer) *held = true;
    return text == pending_buffer ? nullptr : text;
}

// The texts at `a` and `b`, each up to its NUL, are equal; `b` is then past its NUL.
bool same_text(const char* a, const char** b) {
    const char* c = *b;
    while (*a == *c && *a != '\0') ++a, ++c;
    *b = c + 1;
    return *a == *c;
}

// False when the inputs cannot be noted: a format with an F or too long, the held
// text, texts longer than the room.
bool note_inputs(const char* format, const uint16_t* words, text_word_set text_words) {
    uint16_t format_size = 0;
    for (; format[format_size] != '\0'; ++format_size) {
        if (format[format_size] == 'F') return false;
    }
    if (++format_size > sizeof fold_inputs.format) return false;
    __builtin_memcpy(fold_inputs.format, format, format_size);
    fold_inputs.format_size = format_size;
    fold_inputs.text_words = text_words;
    fold_inputs.designating = 0;
    uint16_t length = 0;
    bool held = false;
    for (int i = 0; i < operand_words; ++i) {
        fold_inputs.words[i] = words[i];
        fold_inputs.text_sizes[i] = 0;
        const char* text = slot_text_of(words, text_words, i, &held);
        if (text == nullptr) continue;
        fold_inputs.designating = static_cast<uint8_t>(fold_inputs.designating | 1 << i);
        uint16_t size = static_cast<uint16_t>(__builtin_strlen(text) + 1);
        if (size > sizeof fold_inputs.texts - length) return false;
        __builtin_memcpy(fold_inputs.texts + length, text, size);
        fold_inputs.text_sizes[i] = size;
        length = static_cast<uint16_t>(length + size);
    }
    return !held;
}

}  // namespace

fold_inputs_record fold_inputs;

bool fold_inputs_equal(const char* format, const uint16_t* words, text_word_set text_words) {
    const char* noted_format = fold_inputs.format;
    if (text_words != fold_inputs.text_words || !same_text(format, &noted_format)) return false;
    const char* noted = fold_inputs.texts;
    bool held = false;
    for (int i = 0; i < operand_words; ++i) {
        const char* text = slot_text_of(words, text_words, i, &held);
        if ((text != nullptr) != ((fold_inputs.designating >> i & 1) != 0)) return false;
        if (text == nullptr) {
            if (words[i] != fold_inputs.words[i]) return false;
            continue;
        }
        if (!same_text(text, &noted)) return false;
    }
    return !held;
}

void note_fold_repeat_inputs(const char* format, const uint16_t* words, text_word_set text_words) {
    if (fold_inputs.state == inputs_noted && fold_inputs_equal(format, words, text_words)) {
        fold_inputs.state = inputs_proven;
        return;
    }
    fold_inputs.state = note_inputs(format, words, text_words) ? inputs_noted : inputs_unknown;
}

void end_fold_run() {
    fold_inputs.state = inputs_unknown;
    if (fold_repeats != 0) {
        uint16_t words[2];  // "%lu" takes the low word, then the high one
        __builtin_memcpy(words, &fold_repeats, sizeof words);
        bool line_ended = fold_kept[fold_kept_length - 1] == '\n';
        sink_message(count_line_format + (line_ended ? 1 : 0), words, 0);
        fold_repeats = 0;
    }
    fold_kept_length = 0;
}

void fold_new_message(const char* text, int16_t length) {
    end_fold_run();
    if (length <= 0) return;  // too long to keep (-1), or nothing to keep
    __builtin_memcpy(fold_kept, text, static_cast<uint16_t>(length));
    fold_kept_length = static_cast<uint16_t>(length);
}

void flush_log() {
    forget_failed_opens();
    end_fold_run();
    sink_message("", nullptr, any_word_text);
    log_stream_end();
}
