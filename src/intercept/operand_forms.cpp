// The values of the forms of data and answers (platform/operand_names.h names
// them): each operand is parsed where it is evaluated, as the other memory names
// are, and reads the snapshot and memory only. Runs at interrupt time: no DOS
// call, no allocation.
#include "intercept/operand_forms.h"

#include "intercept/error_names.h"
#include "intercept/file_names.h"
#include "intercept/message_marks.h"
#include "intercept/log_sink_parts.h"
#include "intercept/matcher_parts.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"
#include "platform/operand_names.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr uint16_t next_64k = 0x1000;  // a segment step of 64 KB
// The current DTA's far address in DOS's swappable data area (offset, then
// segment), the same in the DOS 3 and the DOS 4 to 6 layouts: Ralf Brown's
// Interrupt List, INT 21h 5D06h.
constexpr uint16_t sda_current_dta = 0x0C;
// AX of a failed call that a DOS without the function answers: 7000h after 70xxh
// and 7100h after 71xxh (Ralf Brown's Interrupt List, INT 21h AX=70xxh, 71xxh).
constexpr uint16_t unsupported_70 = 0x7000;
constexpr uint16_t unsupported_71 = 0x7100;

// The words of the snapshot in the order of operand_names.h's lists.
uint16_t* const segment_places[] = {&snapshot.ds, &snapshot.es, &snapshot.cs, &snapshot.ss};
uint16_t* const word_places[] = {&snapshot.ax, &snapshot.bx, &snapshot.cx, &snapshot.dx,
                                 &snapshot.di, &snapshot.si, &snapshot.bp, &snapshot.sp};
static_assert(sizeof segment_places / sizeof segment_places[0] == sizeof segment_register_names / 3);
static_assert(sizeof word_places / sizeof word_places[0] == sizeof word_register_names / 3);
// offset_register_names are the first six word registers.
static_assert(sizeof offset_register_names / 3 == 6 && offset_register_names[4][0] == word_register_names[4][0] &&
              offset_register_names[5][1] == word_register_names[5][1]);

// byte_register_names: the low bytes of AX BX CX DX, then their high bytes.
uint8_t byte_register(int8_t index) {
    uint16_t word = *word_places[index & 3];
    return static_cast<uint8_t>(index < 4 ? word : word >> 8);
}

struct area_place {
    uint16_t segment;
    uint16_t offset;
    bool known;  // false: the DTA of a DOS whose data area was not found
};

// The DTA that DOS keeps in its swappable data area, found before the hooks
// went in (where its critical-error flag is): read there, no DOS call.
area_place current_dta() {
    if (critical_error_flag.offset == 0 && critical_error_flag.segment == 0) return {0, 0, false};
    uint8_t pointer[4];
    read_real_bytes(pointer, critical_error_flag.segment,
                    static_cast<uint16_t>(critical_error_flag.offset + sda_current_dta), sizeof pointer);
    return {static_cast<uint16_t>(pointer[2] | pointer[3] << 8), static_cast<uint16_t>(pointer[0] | pointer[1] << 8),
            true};
}

area_place place_of(const data_address& address) {
    area_place place = address.dta ? current_dta()
                                   : area_place{*segment_places[address.segment], *word_places[address.offset], true};
    uint16_t offset = static_cast<uint16_t>(place.offset + address.displacement);
    if (offset < place.offset) place.segment = static_cast<uint16_t>(place.segment + next_64k);
    place.offset = offset;
    return place;
}

char* put_two_digits(char* at, uint16_t value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

char* put_hex_word(char* at, uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = digits[value >> shift & 0xF];
    return at;
}

uint16_t word_at(const area_place& place, uint16_t index) {
    return static_cast<uint16_t>(read_real_byte(place.segment, place.offset, index) |
                                 read_real_byte(place.segment, place.offset, static_cast<uint16_t>(index + 1)) << 8);
}

uint16_t failure_text(char* text) {
    uint16_t code = snapshot.ax;
    constexpr char unsupported[] = "unsupported";
    if (code == unsupported_70 || code == unsupported_71) return text_copy_cut(text, unsupported, sizeof unsupported - 1);
    constexpr char prefix[] = "error ";
    uint16_t n = text_copy_cut(text, prefix, sizeof prefix - 1);
    n = static_cast<uint16_t>(n + put_decimal(text + n, code));
    text[n++] = ' ';
    return static_cast<uint16_t>(n + dos_error_text(text + n, code));
}

// The text of a text form into the slot; nothing when its DTA is not known.
void fill_form_text(char* slot, const data_form_name& named, const area_place& place) {
    slot[0] = '\0';
    if (!place.known) return;
    switch (named.kind) {
    case data_form::escaped: {
        uint16_t count = named.count_register >= 0 ? *word_places[named.count_register] : named.count;
        uint8_t bytes[escaped_bytes_shown];
        read_real_bytes(bytes, place.segment, place.offset, count < escaped_bytes_shown ? count : escaped_bytes_shown);
        escape_bytes(slot, bytes, count);
        break;
    }
    case data_form::doubleword: {
        char* at = put_hex_word(slot, word_at(place, 2));
        *put_hex_word(at, word_at(place, 0)) = '\0';
        break;
    }
    case data_form::memory_date: dos_date_time_text(slot, word_at(place, 2), word_at(place, 0), true); break;
    case data_form::register_date: {
        bool with_time = named.second_register >= 0;
        dos_date_time_text(slot, *word_places[named.first_register],
                           with_time ? *word_places[named.second_register] : uint16_t{0}, with_time);
        break;
    }
    case data_form::string_at: read_string_text(slot, place.segment, place.offset); break;
    case data_form::failure: failure_text(slot); break;
    case data_form::character: {
        uint8_t byte = byte_register(named.first_register);
        escape_bytes(slot, &byte, 1);
        break;
    }
    case data_form::drive_letter: {
        uint8_t drive = byte_register(named.first_register);
        slot[0] = drive < 26 ? static_cast<char>('A' + drive) : '?';
        slot[1] = '\0';
        break;
    }
    case data_form::file_name: file_name_text(slot, *word_places[named.first_register]); break;
    case data_form::program: process_name(slot, current_process()); break;
    case data_form::time: run_time_text(slot, read_clock()); break;
    case data_form::duration:
        if (joined_call_start != nullptr) duration_text(slot, *joined_call_start, read_clock());
        break;
    case data_form::readiness:
        // The bound of the longer of the two, which both keep whole.
        text_copy_cut(slot, byte_register(named.first_register) != 0 ? "ready" : "not-ready", sizeof "not-ready" - 1);
        break;
    default: break;
    }
}

// The forms that read memory at an address.
bool has_address(data_form kind) {
    return kind == data_form::escaped || kind == data_form::byte || kind == data_form::word ||
           kind == data_form::doubleword || kind == data_form::memory_date || kind == data_form::string_at;
}

}  // namespace

bool operand_form_word(const char* text, uint16_t& word, bool& is_text) {
    data_form_name named = parse_data_form(text);
    if (named.kind == data_form::none) return false;
    area_place place = has_address(named.kind) ? place_of(named.address) : area_place{0, 0, true};
    if (named.kind == data_form::psp) {
        word = current_process();
        return true;
    }
    if (named.kind == data_form::byte || named.kind == data_form::word) {
        word = !place.known                     ? uint16_t{0}
               : named.kind == data_form::byte ? read_real_byte(place.segment, place.offset, 0)
                                               : word_at(place, 0);
        return true;
    }
    fill_form_text(text_slot_ring[slot_index], named, place);
    word = claim_text_slot(is_text);
    return true;
}

uint16_t dos_date_time_text(char* text, uint16_t date, uint16_t time, bool with_time) {
    // Bits of the date: 15-9 years since 1980, 8-5 month, 4-0 day; of the time:
    // 15-11 hours, 10-5 minutes, 4-0 seconds / 2.
    uint16_t year = static_cast<uint16_t>(1980 + (date >> 9));
    char* at = put_two_digits(text, static_cast<uint16_t>(year / 100));
    at = put_two_digits(at, year);
    *at++ = '-';
    at = put_two_digits(at, date >> 5 & 0xF);
    *at++ = '-';
    at = put_two_digits(at, date & 0x1F);
    if (with_time) {
        *at++ = ' ';
        at = put_two_digits(at, time >> 11);
        *at++ = ':';
        at = put_two_digits(at, time >> 5 & 0x3F);
        *at++ = ':';
        at = put_two_digits(at, static_cast<uint16_t>((time & 0x1F) * 2));
    }
    *at = '\0';
    return static_cast<uint16_t>(at - text);
}
