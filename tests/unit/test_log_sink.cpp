// The log sink: messages to the file while DOS is free, held while it is busy or the
// file does not open, and the overflow notice.
#include "intercept/formatter.h"
#include "intercept/log_sink.h"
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

}  // namespace
