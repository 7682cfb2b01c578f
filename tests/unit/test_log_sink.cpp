// The log sink: messages to the file while DOS is free, held while it is busy or the
// file does not open, and the overflow notice; the wait after failed opens, and the
// folding of equal messages.
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
#include "intercept/log_sink_parts.h"
#include "intercept/text_slots.h"
#include "platform/host/host_control.h"
#include "../common/host_test_support.h"
#include "scratch_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* log_path = "C:\\LOG.TXT";
const std::string notice = "\n\nmirvex: Buffer overflow, trell messages lost\n\n";

std::string without_cr(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out += c;
    }
    return out;
}

// The sink keeps its state between tests: each test starts by flushing whatever an
// earlier one left held (DOS free, a file that opens, an empty format) to a file it
// never looks at. The flag addresses stay looked up; the host keeps them fixed.
class LogSink : public ::testing::Test {
protected:
    void SetUp() override {
        reset_test_machine();
        log_stream_set_reopening(true);  // each message's own open and close, counted here
        log_file_name = "C:\\FLUSHED.TXT";
        log_message("", nullptr);
        ASSERT_EQ(pending_buffer[0], '\0');
        ASSERT_EQ(pending_overflow, 0);
        log_file_name = log_path;
        host_write_file(log_path, "");
        std::strcpy(text_slot_ring[0], "slot text");
        std::strcpy(text_slot_ring[1], "%d 100%");
        opens_at_start = host_open_count();
    }
    void TearDown() override { log_file_name = nullptr; }

    int opens_at_start = 0;
    int opens() const { return host_open_count() - opens_at_start; }

    static void set_indos(uint8_t value) {
        far_address at = host_indos_address();
        host_poke(at.segment, at.offset, value);
    }
    static void set_critical_error(uint8_t value) {
        far_address at = host_critical_error_address();
        host_poke(at.segment, at.offset, value);
    }

    static void log(const char* format, std::vector<uint16_t> words = {}) {
        words.resize(operand_words, 0);
        log_message(format, words.data());
    }

    // A message of exactly `length` characters: fill and one x.
    static void log_length(uint16_t length) { log("%*c", {length, 'x'}); }

    // Holds exactly `length` characters, by messages of at most 2000 while DOS is busy.
    static void hold(uint16_t length) {
        set_indos(1);
        for (; length > 2000; length -= 2000) log_length(2000);
        if (length > 0) log_length(length);
        set_indos(0);
    }

    static std::string log_file() {
        std::string bytes;
        EXPECT_TRUE(host_read_file(log_path, &bytes));
        return bytes;
    }
};

TEST_F(LogSink, DosBusyReadsBothFlagsAndLooksTheAddressesUpOnce) {
    EXPECT_FALSE(dos_busy());
    int lookups = host_flag_lookups();
    EXPECT_GE(lookups, 1);
    set_indos(1);
    EXPECT_TRUE(dos_busy());
    set_indos(0);
    set_critical_error(0x80);
    EXPECT_TRUE(dos_busy());
    set_critical_error(0);
    EXPECT_FALSE(dos_busy());
    log("busy test");
    EXPECT_EQ(host_flag_lookups(), lookups);
}

TEST_F(LogSink, EmptyFormatWithNothingHeldTouchesNothing) {
    int lookups = host_flag_lookups();
    log_file_name = "C:\\NEVER.TXT";
    log_message("", nullptr);
    EXPECT_EQ(opens(), 0);
    std::string bytes;
    EXPECT_FALSE(host_read_file("C:\\NEVER.TXT", &bytes));
    EXPECT_EQ(host_flag_lookups(), lookups);
}

TEST_F(LogSink, FreeDosAppendsEachMessageByItsOwnOpen) {
    log("AX=%04X %s\n", {0x4C00, first_slot_word});
    log("[%c]", {'!'});
    log("");  // nothing held: not even an open
    EXPECT_EQ(log_file(), "AX=4C00 slot text\r\n[!]");
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(pending_buffer[0], '\0');
}

TEST_F(LogSink, KeptFileIsOpenedOnceForTheRunAndClosedByTheEnd) {
    log_stream_set_reopening(false);
    log_stream_prepare(log_path);
    log("AX=%04X\n", {0x4C00});
    set_indos(1);
    log("held\n");
    set_indos(0);
    log("[%c]", {'!'});
    EXPECT_EQ(log_file(), "AX=4C00\r\nheld\r\n[!]");
    EXPECT_EQ(opens(), 1);
    flush_log();
    EXPECT_EQ(host_file_calls().back(), "close");
    log_stream_set_reopening(true);
}

TEST_F(LogSink, BusyDosHoldsTheMessageUntilTheFileCanBeReached) {
    set_indos(1);
    log("one %d\n", {1});
    set_indos(0);
    set_critical_error(1);
    log("two %s|", {first_slot_word + 1});
    set_critical_error(0);
    EXPECT_EQ(opens(), 0);
    EXPECT_STREQ(pending_buffer, "one 1\ntwo %d 100%|");
    EXPECT_EQ(log_file(), "");

    // Held text goes first, its '%' signs unchanged, then the new message.
    log("three");
    EXPECT_EQ(log_file(), "one 1\r\ntwo %d 100%|three");
    EXPECT_EQ(pending_buffer[0], '\0');
}

TEST_F(LogSink, EmptyFormatFlushesHeldTextOnly) {
    set_indos(1);
    log("held 50%%\n");
    set_indos(0);
    log_message("", nullptr);
    EXPECT_EQ(log_file(), "held 50%\r\n");
    EXPECT_EQ(pending_buffer[0], '\0');
}

TEST_F(LogSink, FileThatDoesNotOpenIsHandledLikeBusyDos) {
    host_fail_opens_of(log_path);
    log("first ");
    log("second ");
    EXPECT_STREQ(pending_buffer, "first second ");
    host_fail_opens_of(nullptr);
    log("third");
    EXPECT_EQ(log_file(), "first second third");
}

TEST_F(LogSink, RelativeNameFollowsTheCurrentDirectory) {
    host_write_file("C:\\WORK\\OTHER.TXT", "");  // the directory must exist
    log_file_name = "LOG.TXT";
    log("root ");
    host_set_current_directory("C:\\WORK");
    log("work");
    std::string bytes;
    ASSERT_TRUE(host_read_file("C:\\WORK\\LOG.TXT", &bytes));
    EXPECT_EQ(bytes, "work");
    EXPECT_EQ(log_file(), "root ");
}

// The sink's own file calls run inside the critical-error guard, which puts the
// INT 24h vector back after them; no file call, no guard.
TEST_F(LogSink, FileCallsRunInsideTheCriticalErrorGuard) {
    struct guard_case {
        const char* name;
        bool held_first;   // a message is held before
        bool busy;
        bool file_opens;
        const char* format;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> written = {"guard", "open", "write", "close", "unguard"};
    const guard_case cases[] = {
        {"message", false, false, true, "msg", written},
        {"held text and message", true, false, true, "msg", written},
        {"held text by an empty format", true, false, true, "", written},
        {"file does not open", false, false, false, "msg", {"guard", "open", "unguard"}},
        {"DOS busy", false, true, true, "msg", {}},
        {"empty format, nothing held", false, false, true, "", {}},
    };
    const far_address childs_handler = {0x1234, 0x5678};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_vector(0x24, childs_handler);
        if (c.held_first) hold(10);
        host_fail_opens_of(c.file_opens ? nullptr : log_path);
        size_t before = host_file_calls().size();
        set_indos(c.busy ? 1 : 0);
        log(c.format);
        set_indos(0);
        std::vector<std::string> calls(host_file_calls().begin() + static_cast<long>(before), host_file_calls().end());
        EXPECT_EQ(calls, c.calls);
        far_address after = get_vector(0x24);
        EXPECT_EQ(after.offset, childs_handler.offset);
        EXPECT_EQ(after.segment, childs_handler.segment);
    }
}

TEST_F(LogSink, CriticalErrorInTheOpenAsksNothingAndTheMessageWaits) {
    host_critical_error_on(log_path);
    log("one ");
    log("two ");
    EXPECT_STREQ(pending_buffer, "one two ");
    host_critical_error_on(nullptr);
    log("three");
    EXPECT_EQ(log_file(), "one two three");
    for (const std::string& call : host_file_calls()) EXPECT_NE(call, "prompt");
}

// The states of the held text and what a message that reaches the file, or does
// not, makes of each.
struct state_case {
    const char* name;
    uint16_t held;   // characters held before the message
    bool overflowed; // the notice stands instead
    bool reaches;
    const char* format;
    size_t file_length;     // of the text written, CR LF counted as one
    size_t held_after;      // length of pending_buffer afterwards
    uint16_t overflow_after;
};

TEST_F(LogSink, StateTable) {
    const state_case cases[] = {
        {"empty, reaches", 0, false, true, "msg", 3, 0, 0},
        {"empty, held", 0, false, false, "msg", 0, 3, 0},
        {"empty, empty format held", 0, false, false, "", 0, 0, 0},
        {"holding, reaches", 100, false, true, "msg", 103, 0, 0},
        {"holding, held", 100, false, false, "msg", 0, 103, 0},
        {"holding 6142, held", 6142, false, false, "msg", 0, 6145, 0},
        {"holding 6143, reaches", 6143, false, true, "msg", 6146, 0, 0},
        {"holding 6143, held", 6143, false, false, "msg", 0, notice.size(), 1},
        {"holding 6143, empty format held", 6143, false, false, "", 0, notice.size(), 1},
        {"overflowed, reaches", 6143, true, true, "msg", notice.size() + 3, 0, 0},
        {"overflowed, held", 6143, true, false, "msg", 0, notice.size(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        hold(c.held);
        ASSERT_EQ(std::strlen(pending_buffer), c.held);
        if (c.overflowed) {
            set_indos(1);
            log("lost");
            set_indos(0);
            ASSERT_EQ(pending_overflow, 1);
        }
        set_indos(c.reaches ? 0 : 1);
        log(c.format);
        set_indos(0);
        std::string written = log_file();
        EXPECT_EQ(without_cr(written).size(), c.file_length) << written.substr(0, 80);
        EXPECT_EQ(std::strlen(pending_buffer), c.held_after);
        EXPECT_EQ(pending_overflow, c.overflow_after);
        if (c.overflowed && c.reaches) {
            EXPECT_EQ(written, crlf(notice) + "msg");
        }
        if (c.overflow_after == 1) {
            EXPECT_EQ(std::string(pending_buffer), notice);
        }
    }
}

TEST_F(LogSink, NoticeReachesTheFileWithItsLineFeedsAndDropsLaterMessages) {
    hold(6143);
    ASSERT_EQ(std::strlen(pending_buffer), 6143u);
    set_indos(1);
    log("lost one");
    log("lost two");
    set_indos(0);
    EXPECT_EQ(std::string(pending_buffer), notice);
    log("after\n");
    EXPECT_EQ(log_file(), "\r\n\r\nmirvex: Buffer overflow, trell messages lost\r\n\r\nafter\r\n");
    EXPECT_EQ(pending_overflow, 0);
}

TEST_F(LogSink, MessageLongerThanTheRoomLeftIsCutAtTheBufferEnd) {
    hold(6142);
    set_indos(1);
    log_length(3000);  // 6142 + 3000 would pass the 8192 bytes
    EXPECT_EQ(std::strlen(pending_buffer), pending_buffer_size - 1u);
    EXPECT_EQ(pending_buffer[pending_buffer_size - 2], ' ');  // the x never made it
    log("next");  // the buffer is past 6143 now: the notice
    EXPECT_EQ(pending_overflow, 1);
    set_indos(0);
    log("");
    EXPECT_EQ(log_file(), crlf(notice));
}

// ---- Failed opens ------------------------------------------------------------

class LogSinkRetry : public LogSink {
protected:
    void TearDown() override {
        host_fail_opens_of(nullptr);
        flush_log();  // the drive back: whatever is held, and the count of failures gone
        ASSERT_EQ(pending_buffer[0], '\0');
        LogSink::TearDown();
    }
    static void set_ticks(uint16_t ticks) {
        host_poke(0x40, 0x6C, static_cast<uint8_t>(ticks));
        host_poke(0x40, 0x6D, static_cast<uint8_t>(ticks >> 8));
    }
};

// One message at each step, at the BIOS tick count given, with the log drive dead
// or back: whether the open is tried, and how the held text grows.
TEST_F(LogSinkRetry, AfterThreeFailedOpensTheNextTryWaitsAboutASecondOrAsLongAsATryTook) {
    struct step {
        uint16_t ticks;
        bool drive_dead;
        bool tried;
    };
    struct retry_case {
        const char* name;
        uint16_t failed_open_ticks;  // what a failed open takes
        std::vector<step> steps;
    };
    const retry_case cases[] = {
        {"quick failures",
         0,
         {{0, true, true}, {0, true, true}, {0, true, true}, {0, true, false}, {17, true, false}, {18, true, true},
          {35, false, false}, {36, false, true}, {36, true, true}, {36, true, true}}},
        // The first three tries end at 40, 80 and 120.
        {"tries of 40 ticks wait 40",
         40,
         {{0, true, true}, {40, true, true}, {80, true, true}, {120 + 39, true, false}, {160, true, true},
          {200 + 39, false, false}, {240, false, true}}},
        // Longer than ten seconds can only be the tick count's reset at midnight.
        {"a try that seems to take 300 ticks waits 18",
         300,
         {{0, true, true}, {300, true, true}, {600, true, true}, {900 + 17, true, false}, {918, false, true}}},
        // The count wraps at 65536 ticks (one hour): the difference still counts.
        {"across the wrap of the tick word",
         0,
         {{65530, true, true}, {65530, true, true}, {65530, true, true}, {11, true, false}, {12, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host_set_failed_open_ticks(c.failed_open_ticks);
        std::string sent;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const step& t = c.steps[k];
            SCOPED_TRACE(k);
            set_ticks(t.ticks);
            host_fail_opens_of(t.drive_dead ? log_path : nullptr);
            int before = opens();
            std::string message = std::to_string(k) + " ";
            log(message.c_str());
            sent += message;
            EXPECT_EQ(opens() - before, t.tried ? 1 : 0);
            bool written = t.tried && !t.drive_dead;
            EXPECT_EQ(log_file(), written ? sent : "");
            if (written) {
                host_write_file(log_path, "");
                sent.clear();
            }
        }
        TearDown();
    }
}

TEST_F(LogSinkRetry, DosBusyIsNoFailedOpen) {
    host_fail_opens_of(log_path);
    log("1 ");
    log("2 ");
    set_indos(1);
    for (int k = 0; k < 5; ++k) log("busy ");
    set_indos(0);
    log("3 ");
    log("4 ");
    EXPECT_EQ(opens(), 3);  // "3 " still tries: the third failure; "4 " waits
    EXPECT_STREQ(pending_buffer, "1 2 busy busy busy busy busy 3 4 ");
}

TEST_F(LogSinkRetry, MessagesWaitingForTheDriveOverflowAsWhileDosIsBusyAndTheFinalFlushTriesAtOnce) {
    host_fail_opens_of(log_path);
    for (int k = 0; k < 3; ++k) log_length(2000);
    log_length(143);  // 6143 held
    ASSERT_EQ(std::strlen(pending_buffer), 6143u);
    log("lost");
    EXPECT_EQ(std::string(pending_buffer), notice);
    int before = opens();
    log("dropped");
    EXPECT_EQ(opens(), before);  // waiting
    host_fail_opens_of(nullptr);
    flush_log();  // at once, though the wait is not over
    EXPECT_EQ(log_file(), crlf(notice));
    EXPECT_EQ(opens(), before + 1);
}

// ---- Folding -------------------------------------------------------------------

class LogFold : public LogSink {
protected:
    void SetUp() override {
        LogSink::SetUp();
        std::strcpy(text_slot_ring[2], "");
    }
    void TearDown() override {
        flush_log();
        set_message_folding(false);
        LogSink::TearDown();
    }

    struct step {
        const char* format;
        std::vector<uint16_t> words;
        bool busy;
    };
    static void run(const std::vector<step>& steps) {
        for (const step& t : steps) {
            set_indos(t.busy ? 1 : 0);
            log(t.format, t.words);
        }
        set_indos(0);
        flush_log();
    }
    // What the steps' messages are, one after another, as the formatter makes them.
    static std::string expanded(const std::vector<step>& steps) {
        std::string text;
        for (const step& t : steps) {
            std::vector<uint16_t> words = t.words;
            words.resize(operand_words, 0);
            char buffer[2100];
            int16_t count = format_to_buffer(buffer, sizeof buffer, t.format, words.data());
            text.append(buffer, static_cast<size_t>(count));
        }
        return text;
    }
};

const uint16_t empty_slot_word = first_slot_word + 2;

TEST_F(LogFold, RunsOfEqualMessagesAreWrittenOnceAndCountedBeforeTheNextDifferentOneOrTheEnd) {
    const std::string line_192 = std::string(191, ' ') + "x";
    const std::string line_193 = std::string(192, ' ') + "x";
    struct fold_table_case {
        const char* name;
        std::vector<step> steps;
        std::string file;  // LF for CR LF
        int opens;
    };
    const fold_table_case cases[] = {
        {"equal messages", {{"A\n", {}, false}, {"A\n", {}, false}, {"A\n", {}, false}}, "A\n... 2 more\n", 2},
        {"a byte differs",
         {{"x%u\n", {1}, false}, {"x%u\n", {1}, false}, {"x%u\n", {2}, false}},
         "x1\n... 1 more\nx2\n",
         3},
        {"no repeats", {{"A\n", {}, false}, {"B\n", {}, false}, {"A\n", {}, false}}, "A\nB\nA\n", 3},
        {"a message that does not end its line",
         {{"x", {}, false}, {"x", {}, false}, {"x", {}, false}, {"y", {}, false}},
         "x\n... 2 more\ny",
         3},
        {"192 characters fold, 193 never",
         {{"%*c", {192, 'x'}, false}, {"%*c", {192, 'x'}, false}, {"%*c", {193, 'x'}, false}, {"%*c", {193, 'x'}, false}},
         line_192 + "\n... 1 more\n" + line_193 + line_193,
         4},
        {"a long message ends the run",
         {{"A\n", {}, false}, {"A\n", {}, false}, {"%*c", {193, 'x'}, false}, {"A\n", {}, false}},
         "A\n... 1 more\n" + line_193 + "A\n",
         4},
        {"a message of no characters ends the run",
         {{"A\n", {}, false}, {"A\n", {}, false}, {"%s", {empty_slot_word}, false}, {"A\n", {}, false}, {"A\n", {}, false}},
         "A\n... 1 more\nA\n... 1 more\n",
         5},
        {"calls that log nothing leave the run open",
         {{"A\n", {}, false}, {"", {}, false}, {"A\n", {}, false}},
         "A\n... 1 more\n",
         2},
        {"held runs: the count line is held with them",
         {{"A\n", {}, true}, {"A\n", {}, true}, {"B\n", {}, true}, {"C\n", {}, false}},
         "A\n... 1 more\nB\nC\n",
         1},
        {"a repeat while DOS is free writes the held text",
         {{"A\n", {}, false}, {"B\n", {}, true}, {"B\n", {}, false}},
         "A\nB\n... 1 more\n",
         3},
        {"a NUL inside a message is one of its bytes",
         {{"a%cb\n", {0}, false}, {"a%cb\n", {0}, false}, {"a%cc\n", {0}, false}},
         std::string("a\0b\n... 1 more\na\0c\n", 19),
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "fold on" : "fold off");
            SetUp();
            set_message_folding(on);
            run(c.steps);
            // Folding off: every message as it is, by its own open.
            EXPECT_EQ(log_file(), crlf(on ? c.file : expanded(c.steps)));
            if (on) {
                EXPECT_EQ(opens(), c.opens);
            }
            TearDown();
        }
    }
}

// A repeat is one by its expansion: the texts of the slots, which turn from call to
// call, the other words, and the format's text wherever it lies.
TEST_F(LogFold, ARepeatHasTheSameTextsWordsAndFormat) {
    set_message_folding(true);
    const char* format = "open %s %u\n";
    auto call = [&](int slot, const char* text, uint16_t value) {
        std::strcpy(text_slot_ring[slot], text);
        log(format, {static_cast<uint16_t>(first_slot_word + slot), value});
    };
    call(3, "A.DAT", 1);
    call(4, "A.DAT", 1);
    call(5, "A.DAT", 1);
    call(6, "A.DAT", 1);
    call(6, "C.DAT", 1);  // the same slot, another text
    call(7, "C.DAT", 1);
    call(8, "C.DAT", 1);
    call(9, "C.DAT", 1);
    call(10, "C.DAT", 2);  // another word
    call(11, "B.DAT", 2);
    // A slot's word printed as a number differs from call to call, whatever its text.
    for (uint16_t slot = 12; slot < 15; ++slot) log("%x %s\n", {static_cast<uint16_t>(first_slot_word + slot), 0});
    // A format that reads memory by itself is only ever compared by its expansion.
    for (int k = 0; k < 3; ++k) log("%Fs|\n", {0x0100, 0x0000});
    // The matcher hands each format on in one place: its text counts, not where it is.
    char copy[8];
    for (const char* f : {"k %u\n", "k %u\n", "k %u\n", "m %u\n"}) {
        std::strcpy(copy, f);
        log(copy, {1});
    }
    flush_log();
    EXPECT_EQ(without_cr(log_file()),
              "open A.DAT 1\n... 3 more\nopen C.DAT 1\n... 3 more\nopen C.DAT 2\nopen B.DAT 2\n"
              "ffec (null)\nffed (null)\nffee (null)\n|\n... 2 more\nk 1\n... 2 more\nm 1\n");
}

TEST_F(LogFold, TheCountStopsAtItsTop) {
    set_message_folding(true);
    log("A\n");
    fold_repeats = UINT32_MAX - 1;
    log("A\n");
    log("A\n");
    flush_log();
    EXPECT_EQ(log_file(), "A\r\n... 4294967295 more\r\n");
}

TEST_F(LogFold, HeldTextOverflowsAsWithoutFoldingAndRepeatsAreNotHeld) {
    set_message_folding(true);
    hold(6143);
    set_indos(1);
    log("A\n");  // brings the notice in place of the held text
    log("A\n");  // a repeat: counted, not held
    set_indos(0);
    EXPECT_EQ(std::string(pending_buffer), notice);
    log("B\n");
    EXPECT_EQ(log_file(), crlf(notice + "... 1 more\nB\n"));
}

}  // namespace
