// Short names of the DOS extended error codes, after the table of extended error
// codes in Ralf Brown's Interrupt List (INT 21h function 59h): codes 1 to 39 of
// DOS 2 to 4, 50 to 72 of the networks, and 80 to 90. Vendor-only codes have no name.
#include "intercept/error_names.h"

#include "platform/text.h"

namespace {

// The names of codes first_code, first_code + 1, ... one after another, each ended
// by a NUL; an empty name is a code the table leaves out. The list ends with a
// second NUL.
constexpr uint16_t first_code = 1;
constexpr char error_names[] =
    "invalid-function\0file-not-found\0path-not-found\0too-many-open-files\0access-denied\0"
    "invalid-handle\0memory-blocks-destroyed\0insufficient-memory\0invalid-block\0"
    "invalid-environment\0invalid-format\0invalid-access-code\0invalid-data\0\0invalid-drive\0"
    "current-directory\0not-same-device\0no-more-files\0write-protected\0unknown-unit\0"
    "drive-not-ready\0unknown-command\0crc-error\0bad-request-length\0seek-error\0"
    "unknown-media\0sector-not-found\0out-of-paper\0write-fault\0read-fault\0general-failure\0"
    "sharing-violation\0lock-violation\0invalid-disk-change\0fcb-unavailable\0"
    "sharing-buffer-overflow\0code-page-mismatch\0out-of-input\0insufficient-disk-space\0"
    "\0\0\0\0\0\0\0\0\0\0"  // 40 to 49
    "network-request-not-supported\0remote-not-listening\0duplicate-network-name\0"
    "network-name-not-found\0network-busy\0network-device-gone\0network-command-limit\0"
    "network-adapter-error\0bad-network-response\0unexpected-network-error\0"
    "incompatible-remote-adapter\0print-queue-full\0queue-not-full\0no-print-space\0"
    "network-name-deleted\0network-access-denied\0network-device-type\0"
    "network-name-not-found\0network-name-limit\0network-session-limit\0temporarily-paused\0"
    "network-request-refused\0redirection-paused\0"
    "\0\0\0\0\0\0\0"  // 73 to 79
    "file-exists\0\0cannot-make-directory\0fail-on-int24\0too-many-redirections\0"
    "duplicate-redirection\0invalid-password\0invalid-parameter\0network-write-fault\0"
    "not-supported-on-network\0component-not-installed\0";

}  // namespace

uint16_t put_decimal(char* text, uint32_t value) {
    char digits[10];
    uint16_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint16_t k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
    return n;
}

const char* dos_error_name(uint16_t code) {
    if (code < first_code) return nullptr;
    const char* name = error_names;
    const char* const end = error_names + sizeof error_names - 1;  // the list's final NUL
    for (uint16_t k = first_code; k < code; ++k) {
        name += text_length(name) + 1;
        if (name >= end) return nullptr;
    }
    return name[0] != '\0' ? name : nullptr;
}

uint16_t dos_error_text(char* text, uint16_t code) {
    const char* name = dos_error_name(code);
    if (name != nullptr) return text_copy_cut(text, name, error_text_size - 1);
    constexpr char prefix[] = "error-";
    uint16_t n = text_copy_cut(text, prefix, sizeof prefix - 1);
    n = static_cast<uint16_t>(n + put_decimal(text + n, code));
    text[n] = '\0';
    return n;
}
