// The log sink: each message goes to the log file by its own open, write and close,
// or is held in pending_buffer while DOS must not be called.
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"

#include "intercept/formatter.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"

const char* log_file_name = nullptr;
char pending_buffer[pending_buffer_size];
uint16_t pending_overflow;

far_address indos_flag;
far_address critical_error_flag;

namespace {

bool is_zero_address(far_address at) { return at.offset == 0 && at.segment == 0; }

// Held text goes out unchanged, '%' signs included, in one piece: what "%s" of
// the held text would write.
void write_held_text(text_stream* log) {
    if (pending_buffer[0] == '\0') return;
    stream_write(log, pending_buffer, text_length(pending_buffer));
    pending_buffer[0] = '\0';
    pending_overflow = 0;
}

char* append_text(char* place, const char* text) {
    while (*text != '\0') *place++ = *text++;
    return place;
}

void hold_overflow_notice() {
    char* place = append_text(pending_buffer, "\n\n");
    place = append_text(place, program_name);
    place = append_text(place, ": Buffer overflow, trell messages lost\n\n");
    *place = '\0';
    pending_overflow = 1;
}

}  // namespace

void hold_message(const char* format, const uint16_t* words, text_word_set text_words) {
    if (pending_overflow != 0) return;
    uint16_t held = text_length(pending_buffer);
    if (held >= overflow_threshold) {
        hold_overflow_notice();
        return;
    }
    format_to_buffer(pending_buffer + held, static_cast<uint16_t>(pending_buffer_size - held), format, words,
                     text_words);
}

namespace {

text_stream* open_log_file() {
    if (log_file_name == nullptr) return nullptr;
    return log_stream_open(log_file_name);
}

}  // namespace

bool dos_busy() {
    if (is_zero_address(indos_flag)) {
        indos_flag = indos_flag_address();
        critical_error_flag = swappable_data_area();
    }
    return either_real_byte_set(indos_flag, critical_error_flag);
}

void sink_message(const char* format, const uint16_t* words, text_word_set text_words) {
    if (format[0] == '\0' && pending_buffer[0] == '\0') return;
    if (!dos_busy()) {
        guard_critical_errors();  // a failing drive must not prompt, or end the child
        text_stream* log = open_log_file();
        if (log != nullptr) {
            write_held_text(log);
            format_to_file(log, format, words, text_words);
            log_stream_close(log);
            unguard_critical_errors();
            return;
        }
        unguard_critical_errors();
    }
    hold_message(format, words, text_words);
}
