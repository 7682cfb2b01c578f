// Results of calls: a call that fits a rule of its slot's result section is
// passed to the previous handler with a call, and its message, formatted at entry,
// is kept until the call comes back; then the message and the result go into the
// log as one message. The records of the calls in flight live here.
#pragma once

#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/matcher.h"
#include "platform/platform.h"

#include <cstdint>

constexpr int calls_in_flight_limit = 8;
// The kept messages of the calls in flight share one area, in the order of the
// records: each as a format ('%' doubled) with room for " ..." and its line feed
// after it, and the latest with room for a result's format too.
// 1 536 bytes leave one call 1 383 characters (the room the setup of eight
// interrupts leaves in the data segment).
constexpr uint16_t kept_texts_size = 1536;

struct call_in_flight {
    uint16_t frame_offset;   // SS:frame_offset: the caller's IP CS FLAGS during the call
    uint16_t frame_segment;
    uint16_t entry_words[4];  // AX BX CX DX at entry, which the result rules' patterns fit
    const rule* first_fit;  // the first result rule that fits the bytes at entry
    uint8_t slot;
    bool shown;      // the kept text is in the log already, with " ..."
    bool line_feed;  // the call's message ended with a line feed, kept apart
    int16_t closed_file;  // a close's system file number at entry; -1: none
    clock_reading started;  // with [mirvex] durations=on
    uint16_t text;    // where the kept text starts in kept_texts
    uint16_t length;  // of the kept text
};

// The results' preparations before the move of the resident part: each entry's
// result rules loaded into hook_results, the records taken when there are any, and
// the results' code kept resident when anything needs it. `file_name` is the
// profile's. Start-up code (result_preparation.cpp), with take_calls_in_flight.
void prepare_results(const char* file_name, const setup_entry* list);

// calls_in_flight_limit records and the kept_texts_size bytes of their texts, taken
// from the heap when result rules are loaded; nullptr while no slot has any.
extern call_in_flight* calls_in_flight;
extern uint16_t calls_in_flight_count;
extern char* kept_texts;

// Takes the records and their texts' area; false when the heap has no room for them.
bool take_calls_in_flight();

// The first rule of `results` that fits the snapshot's entry bytes, when the
// call needs the previous handler's return to be logged: when that rule, or a
// later one that can still be the result (after '!' rules only), shows something.
// nullptr: the call is chained.
const rule* call_needs_result(const rule* results);

// The result rule of the call after its return: the first from the call's
// first_fit on whose pattern fits the bytes at entry, a '!' rule only with the
// carry set now. nullptr: none.
const rule* result_rule_after_call(call_in_flight& call);

// The calls whose frames lie where a new call on the same stack now has its own
// (`frame_offset` in `frame_segment`) can no longer return: they are shown with
// " ..." and dropped, and every call made inside them with them.
void drop_calls_overrun(uint16_t frame_segment, uint16_t frame_offset);

// Writes every kept text not shown yet with " ...", oldest first, but the call
// at `except` (-1: none).
void show_calls_in_flight(int except);

// At entry of a call that fits a result rule (`first_fit`, from call_needs_result):
// its rule's message from `calls` kept in a new record for slot `slot`, the
// caller's frame at the given place: true.
// A call that no rule of `calls` logs is not kept, and only the held text goes
// out: a result is never written without its call. With every record taken, or
// no room left for its whole text, the message is logged at once with " ..."
// before its line feed and the call is not kept. Both give false: the call is
// chained.
bool keep_call(const rule* calls, const rule* first_fit, uint8_t slot, uint16_t frame_segment,
               uint16_t frame_offset);

// At the return of a called-through call whose caller's frame lies at the given
// place, the snapshot holding the registers as the previous handler returned
// them: the calls kept after it are dropped (they never returned), and its
// message goes into the log with the result. A return that no record owns logs
// nothing but the held text.
// The snapshot's intno becomes the number of the call's slot from `numbers`.
void log_call_result(const int16_t numbers[], uint16_t frame_segment, uint16_t frame_offset);

// When the child has ended: every kept text not shown yet is written with " ...",
// and no call stays kept.
void end_calls_in_flight();
