// MIRVEX_STOP read at the start: start-up code, which the resident part leaves
// behind (mirvex.ld).
#include "platform/platform.h"
#include "platform/report.h"
#include "platform/text.h"
#include "run/run_stop.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A word of decimal digits as a number from 1 to 65535; 0 when it is not one.
uint32_t seconds_of(const char* word, uint16_t length) {
    uint32_t value = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(word[i] - '0');
        if (value > 65535) return 0;
    }
    return value;
}

}  // namespace

bool read_stop_setting(char* value, stop_setting* out) {
    out->limit_ticks = 0;
    out->request_file = nullptr;
    bool have_seconds = false;
    char* path_end = nullptr;  // cut only once the whole value is good
    char* at = value;
    for (;;) {
        while (is_blank(*at)) ++at;
        if (*at == '\0') break;
        char* word = at;
        while (*at != '\0' && !is_blank(*at)) ++at;
        auto length = static_cast<uint16_t>(at - word);
        if (word[0] >= '0' && word[0] <= '9') {
            uint32_t seconds = seconds_of(word, length);
            if (seconds == 0 || have_seconds) return false;
            out->limit_ticks = (seconds * 182 + 5) / 10;
            have_seconds = true;
        } else {
            if (out->request_file != nullptr || length > stop_file_most) return false;
            out->request_file = word;
            path_end = at;
        }
    }
    if (path_end != nullptr) *path_end = '\0';
    return have_seconds || out->request_file != nullptr;
}

bool take_stop_setting() {
    // The environment's copy is ours: the path stays there, cut out by a NUL.
    char* value = const_cast<char*>(environment_value(stop_variable));
    if (value == nullptr) return false;
    if (!read_stop_setting(value, &stop_settings)) fail("%s: Bad value %s=%s\n", stop_variable, value);
    drop_inherited_variable(stop_variable);
    stop_armed = true;
    return true;
}
