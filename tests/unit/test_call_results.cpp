// Results of calls on the simulated machine: result sections and their '!' keys,
// the DOS error names, the cf, zf and error operands, and the hook's decisions at
// a call's entry and return: the joined line, the " ..." forms of calls inside
// calls, calls that are overrun or never return, and calls beyond the eight kept.
#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/call_results.h"
#include "intercept/error_names.h"
#include "intercept/hook_slots.h"
#include "intercept/log_sink.h"
#include "intercept/matcher.h"
#include "intercept/register_snapshot.h"
#include "intercept/text_slots.h"

#include "fixtures/config/config_fixture.h"

#include <string>
#include <vector>

namespace {

constexpr char profile[] = "mirvex.ini";
constexpr const char* log_path = "C:\\LOG.TXT";

// ---- Loading ------------------------------------------------------------------------

class ResultSections : public config_test {};

TEST_F(ResultSections, KeysWithAndWithoutTheMarkLoadBesideTheirRuleSection) {
    write_profile("[dos]\n3D=\"open\\n\"\n[dos.result]\n!3D=\" = error %u\\n\",ax\n3D=\" = h=%u\\n\",ax\n!?\?=\"x\"\n");
    rule* results = nullptr;
    ASSERT_EQ(load_result_table(profile, "dos", &results), 3);
    EXPECT_TRUE(fits_only_after_failure(results[0]));
    EXPECT_EQ(pattern_value(results[0], 0), 0x3D);
    EXPECT_EQ(pattern_value(results[0], 1), -1);
    EXPECT_STREQ(results[0].format, "! = error %u\n\"");
    EXPECT_STREQ(rule_param(results[0], 1), "ax");
    EXPECT_FALSE(fits_only_after_failure(results[1]));
    EXPECT_STREQ(results[1].format, "\" = h=%u\n\"");
    EXPECT_TRUE(fits_only_after_failure(results[2]));
    EXPECT_EQ(pattern_value(results[2], 0), -1);
    EXPECT_EQ(results[3].format, nullptr);
}

TEST_F(ResultSections, AMissingOrEmptyResultSectionIsNoError) {
    for (const char* text : {"[dos]\n3D=\"open\\n\"\n", "[dos]\n3D=\"open\\n\"\n[dos.result]\n"}) {
        write_profile(text);
        rule* results = nullptr;
        EXPECT_EQ(load_result_table(profile, "dos", &results), 0) << text;
        EXPECT_EQ(results, nullptr) << text;
        close_profile();
    }
}

TEST_F(ResultSections, BadKeysAndValuesHaveTheRuleSectionsMessages) {
    struct bad_case {
        const char* line;
        const char* message;
    };
    const bad_case cases[] = {
        {"!3G=\"x\"", "mirvex: Bad entry !3G in section [dos.result] in mirvex.ini\n"},
        {"!!3D=\"x\"", "mirvex: Bad entry !!3D in section [dos.result] in mirvex.ini\n"},
        {"3D!=\"x\"", "mirvex: Bad entry 3D! in section [dos.result] in mirvex.ini\n"},
        {"!3D=x", "mirvex: Bad first parameter for entry !3D in section [dos.result] in file mirvex.ini\n"},
        {"!3D=\"x\" y", "mirvex: Bad parameter for entry !3D in section [dos.result] in mirvex.ini\n"},
    };
    for (const auto& c : cases) {
        write_profile(std::string("[dos]\n3D=\"open\"\n[dos.result]\n") + c.line + "\n");
        std::string error;
        rule* results = nullptr;
        EXPECT_EQ(exit_status([&] { load_result_table(profile, "dos", &results); }, &error), 1) << c.line;
        EXPECT_EQ(error, c.message) << c.line;
        close_profile();
    }
    // In a rule section the mark is no part of the language.
    write_profile("[dos]\n!3D=\"open\"\n");
    std::string error;
    rule* table = nullptr;
    EXPECT_EQ(exit_status([&] { load_rule_table(profile, "dos", &table); }, &error), 1);
    EXPECT_EQ(error, "mirvex: Bad entry !3D in section [dos] in mirvex.ini\n");
}

// ---- Error names and the operands -------------------------------------------------------

TEST(ErrorNames, NamesFromTheTableAndNumbersForTheRest) {
    struct name_case {
        uint16_t code;
        const char* text;
    };
    const name_case cases[] = {
        {1, "invalid-function"}, {2, "file-not-found"},      {3, "path-not-found"},   {4, "too-many-open-files"},
        {5, "access-denied"},    {6, "invalid-handle"},      {8, "insufficient-memory"}, {14, "error-14"},
        {15, "invalid-drive"},   {18, "no-more-files"},      {32, "sharing-violation"}, {39, "insufficient-disk-space"},
        {40, "error-40"},        {50, "network-request-not-supported"}, {72, "redirection-paused"},
        {73, "error-73"},        {80, "file-exists"},        {81, "error-81"},        {90, "component-not-installed"},
        {91, "error-91"},        {0, "error-0"},             {0xFFFF, "error-65535"},
    };
    for (const auto& c : cases) {
        char text[error_text_size];
        EXPECT_EQ(dos_error_text(text, c.code), std::string(c.text).size()) << c.code;
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

TEST(ResultOperands, FlagsAsZeroOrOneAndTheErrorNameOfAx) {
    rules_name_result_operands = true;
    struct flag_case {
        uint16_t flags;
        uint16_t cf, zf;
    };
    for (const flag_case& c : {flag_case{0x0000, 0, 0}, flag_case{0x0001, 1, 0}, flag_case{0x0040, 0, 1},
                               flag_case{0xFFFF, 1, 1}, flag_case{0xFFBE, 0, 0}}) {
        snapshot.flags = c.flags;
        EXPECT_EQ(evaluate_operand("cf"), c.cf) << c.flags;
        EXPECT_EQ(evaluate_operand("CF"), c.cf) << c.flags;
        EXPECT_EQ(evaluate_operand("zf"), c.zf) << c.flags;
        EXPECT_EQ(evaluate_operand("Zf"), c.zf) << c.flags;
    }
    snapshot.ax = 5;
    uint16_t word = evaluate_operand("ERROR");
    const char* text = designated_text(word);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "access-denied");
    for (const char* other : {"cff", "c", "errors", "erro", "of"}) EXPECT_EQ(evaluate_operand(other), 0) << other;
}

// ---- At the entry and the return of calls ----------------------------------------------

const char results_profile[] =
    "[r]\n"
    "3D=\"open %s\\n\",dsdx\n"
    "4C=\"exit\\n\"\n"
    "50=\"100%% %u\\n\",bx\n"
    "60=\"only failing\\n\"\n"
    "62=\"%s%s%%|%s\\n\",dsdx,dsdx,dsdx\n"
    "63=\"%2200s|\\n\",dsdx\n"
    "[r.result]\n"
    "4C=\"\"\n"
    "!?\?=\" = error %u %s\\n\",ax,error\n"
    "3D=\" = h=%u\\n\",ax\n"
    "50=\" = %u%%\\n\",ax\n";

constexpr uint16_t stack_segment = 0x3000;
constexpr uint16_t text_segment = 0x4000;

class CallResults : public config_test {
protected:
    void SetUp() override {
        config_test::SetUp();
        write_profile(results_profile);
        list[0] = {0x21, "r"};
        list[1] = {-1, nullptr};
        ASSERT_EQ(load_rule_table(profile, "r", &tables[0]), 6);
        // The records come from the heap of the machine, which each test renews.
        calls_in_flight = nullptr;
        calls_in_flight_count = 0;
        prepare_results(profile, list);
        ASSERT_NE(calls_in_flight, nullptr);
        install_hooks(list, tables);
        close_profile();
        log_file_name = log_path;
        host_write_file(log_path, "");
        hook_current_slot = 0;
    }
    void TearDown() override {
        end_calls_in_flight();
        remove_hooks(1);
        calls_in_flight = nullptr;
        hook_results[0] = nullptr;
        log_file_name = nullptr;
        config_test::TearDown();
    }

    // The entry of a call with AX and the caller's SP; DS:DX on `path`.
    static uint16_t enter(uint16_t ax, uint16_t caller_sp, const char* path = "") {
        put_text(path);
        snapshot = register_snapshot{};
        snapshot.ax = ax;
        snapshot.bx = 7;
        snapshot.ds = text_segment;
        snapshot.ss = stack_segment;
        snapshot.sp = static_cast<uint16_t>(caller_sp - 14);
        hook_examine();
        return hook_handing;
    }

    // Its return with AX and the carry: the frame lies where it lay at the entry.
    static void leave(uint16_t ax, bool carry, uint16_t caller_sp) {
        snapshot.ax = ax;
        snapshot.flags = carry ? 1 : 0;
        snapshot.ss = stack_segment;
        snapshot.sp = static_cast<uint16_t>(caller_sp - 14);
        hook_flags_left = 0;
        hook_returned();
    }

    static void put_text(const std::string& text) {
        for (size_t k = 0; k <= text.size(); ++k) {
            host_poke(text_segment, static_cast<uint16_t>(k), k < text.size() ? static_cast<uint8_t>(text[k]) : 0);
        }
    }

    static std::string log_file() {
        std::string bytes;
        EXPECT_TRUE(host_read_file(log_path, &bytes));
        std::string out;
        for (char c : bytes) {
            if (c != '\r') out += c;
        }
        return out;
    }

    setup_entry list[2] = {};
    rule* tables[hook_slot_count] = {};
};

TEST_F(CallResults, TheCallAndItsResultAreOneMessage) {
    struct return_case {
        uint16_t ax;
        bool carry;
        const char* line;
    };
    const return_case cases[] = {
        {5, false, "open DATA.DAT = h=5\n"},
        {2, true, "open DATA.DAT = error 2 file-not-found\n"},
        {3, true, "open DATA.DAT = error 3 path-not-found\n"},
        {99, true, "open DATA.DAT = error 99 error-99\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(enter(0x3D00, 0x1000, "DATA.DAT"), call_through);
        EXPECT_EQ(log_file(), expected) << "nothing before the return";
        put_text("CHANGED");  // the call's text was formatted at entry
        leave(c.ax, c.carry, 0x1000);
        expected += c.line;
        EXPECT_EQ(log_file(), expected);
        EXPECT_EQ(calls_in_flight_count, 0);
    }
}

TEST_F(CallResults, ChainedCallsAndCallsWithoutAFittingResult) {
    // A "" result rule that is not a '!' rule: chained, logged at once.
    EXPECT_EQ(enter(0x4C00, 0x1000), chain_call);
    EXPECT_EQ(log_file(), "exit\n");
    // Only '!??' fits: called through; with the carry clear the call's own line.
    EXPECT_EQ(enter(0x6000, 0x1000), call_through);
    leave(0, false, 0x1000);
    EXPECT_EQ(log_file(), "exit\nonly failing\n");
    // No call rule: no line at all, whatever the result; the call is chained and
    // a later call in flight is not split by it.
    for (bool carry : {true, false}) {
        EXPECT_EQ(enter(0x7000, 0x1000), chain_call);
        leave(1, carry, 0x1000);
        EXPECT_EQ(log_file(), "exit\nonly failing\n");
    }
    enter(0x3D00, 0x1000, "OUTER");
    EXPECT_EQ(enter(0x7000, 0x0F00), chain_call);
    leave(1, true, 0x0F00);
    leave(5, false, 0x1000);
    EXPECT_EQ(log_file(), "exit\nonly failing\nopen OUTER = h=5\n");
}

TEST_F(CallResults, PercentSignsOfTheCallsTextStayAsTheyWere) {
    enter(0x5000, 0x1000);
    leave(42, false, 0x1000);
    EXPECT_EQ(log_file(), "100% 7 = 42%\n");
}

TEST_F(CallResults, ACallInsideACallShowsTheOuterFirstAndWholeAtTheEnd) {
    enter(0x3D00, 0x1000, "OUTER");
    enter(0x3D00, 0x0F00, "INNER");
    leave(6, false, 0x0F00);
    EXPECT_EQ(log_file(), "open OUTER ...\nopen INNER = h=6\n");
    enter(0x4C00, 0x0F00);  // logged at once: the outer is shown already
    leave(5, false, 0x1000);
    EXPECT_EQ(log_file(), "open OUTER ...\nopen INNER = h=6\nexit\nopen OUTER = h=5\n");
}

TEST_F(CallResults, CallsThatNeverReturnAreShownAndDropped) {
    // The inner call never returns; the outer's return drops it.
    enter(0x3D00, 0x1000, "OUTER");
    enter(0x3D00, 0x0F00, "LOST");
    leave(5, false, 0x1000);
    EXPECT_EQ(log_file(), "open LOST ...\nopen OUTER = h=5\n");
    EXPECT_EQ(calls_in_flight_count, 0);
    // A new call where a kept call's frame was: the stack it lay on is gone.
    enter(0x3D00, 0x1000, "GONE");
    enter(0x3D00, 0x1000, "NEXT");
    EXPECT_EQ(calls_in_flight_count, 1);
    leave(7, false, 0x1000);
    EXPECT_EQ(log_file(), "open LOST ...\nopen OUTER = h=5\nopen GONE ...\nopen NEXT = h=7\n");
    // The child's end shows what is left.
    enter(0x3D00, 0x1000, "LAST");
    end_calls_in_flight();
    EXPECT_EQ(calls_in_flight_count, 0);
    EXPECT_EQ(log_file(), "open LOST ...\nopen OUTER = h=5\nopen GONE ...\nopen NEXT = h=7\nopen LAST ...\n");
}

TEST_F(CallResults, ACallBeyondEightInFlightIsLoggedAtOnceAndChained) {
    std::string expected;
    for (int k = 0; k < calls_in_flight_limit; ++k) {
        EXPECT_EQ(enter(0x3D00, static_cast<uint16_t>(0x1000 - 0x20 * k), "KEPT"), call_through) << k;
        expected += "open KEPT ...\n";
    }
    EXPECT_EQ(enter(0x3D00, 0x0800, "BEYOND"), chain_call);
    expected += "open BEYOND ...\n";
    EXPECT_EQ(log_file(), expected);
    for (int k = calls_in_flight_limit - 1; k >= 0; --k) {
        leave(static_cast<uint16_t>(k), false, static_cast<uint16_t>(0x1000 - 0x20 * k));
        expected += "open KEPT = h=" + std::to_string(k) + "\n";
    }
    EXPECT_EQ(log_file(), expected);
}

TEST_F(CallResults, LongTextsAreKeptWholeAndEndTheirLines) {
    const std::string path(191, 'p');
    const std::string text = path + path + "%|" + path;  // 575 characters
    // Kept whole, its '%' as it was, joined with the result.
    enter(0x6200, 0x1000, path.c_str());
    leave(5, true, 0x1000);
    std::string expected = text + " = error 5 access-denied\n";
    EXPECT_TRUE(log_file() == expected);
    // Two of them in flight: the outer's " ..." line ends with its line feed.
    enter(0x6200, 0x1000, path.c_str());
    enter(0x6200, 0x0F00, path.c_str());
    leave(6, true, 0x0F00);
    leave(2, true, 0x1000);
    expected += text + " ...\n" + text + " = error 6 invalid-handle\n" + text + " = error 2 file-not-found\n";
    EXPECT_TRUE(log_file() == expected);
    // A text longer than the room left is written at once, whole, and chained.
    const std::string wide = std::string(2200 - 4, ' ') + "WIDE|";
    EXPECT_EQ(enter(0x6300, 0x1000, "WIDE"), chain_call);
    expected += wide + " ...\n";
    EXPECT_TRUE(log_file() == expected);
    // Beside two long ones in flight, a third no longer fits: the two are shown,
    // the third is written at once, and the two still get their results.
    for (uint16_t sp : {0x1000, 0x0F00}) EXPECT_EQ(enter(0x6200, sp, path.c_str()), call_through);
    EXPECT_EQ(enter(0x6200, 0x0E00, path.c_str()), chain_call);
    expected += text + " ...\n" + text + " ...\n" + text + " ...\n";
    EXPECT_TRUE(log_file() == expected);
    for (uint16_t sp : {0x0F00, 0x1000}) leave(1, true, sp);
    for (int k = 0; k < 2; ++k) expected += text + " = error 1 invalid-function\n";
    EXPECT_TRUE(log_file() == expected);
}

TEST_F(CallResults, AReturnNoRecordOwnsLogsNothing) {
    enter(0x3D00, 0x1000, "KEPT");
    leave(5, false, 0x0E00);
    EXPECT_EQ(log_file(), "");
    EXPECT_EQ(calls_in_flight_count, 1);
}

}  // namespace
