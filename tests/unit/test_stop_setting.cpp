// MIRVEX_STOP's value: a number of seconds and a request file, each at most once.
#include "run/run_stop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct setting_case {
    const char* value;
    bool good;
    uint32_t limit_ticks;
    const char* request_file;  // nullptr: none
};

TEST(StopSetting, ValuesAndTheirMeaning) {
    const setting_case cases[] = {
        {"6", true, 109, nullptr},  // 6 s at 18.2 ticks a second
        {"1", true, 18, nullptr},
        {"65535", true, 1192737, nullptr},
        {"E:\\STOP.TXT", true, 0, "E:\\STOP.TXT"},
        {"6 E:\\STOP.TXT", true, 109, "E:\\STOP.TXT"},
        {"E:\\STOP.TXT 6", true, 109, "E:\\STOP.TXT"},
        {"  6\t\tSTOP  ", true, 109, "STOP"},
        {"", false, 0, nullptr},
        {"   ", false, 0, nullptr},
        {"0", false, 0, nullptr},
        {"65536", false, 0, nullptr},
        {"6s", false, 0, nullptr},
        {"6 7", false, 0, nullptr},
        {"A B", false, 0, nullptr},
        {"6 A 7", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        std::string value = c.value;
        stop_setting setting{};
        EXPECT_EQ(read_stop_setting(value.data(), &setting), c.good) << "\"" << c.value << "\"";
        if (!c.good) {
            EXPECT_EQ(value, c.value) << "a bad value is left as it was, for the message";
            continue;
        }
        EXPECT_EQ(setting.limit_ticks, c.limit_ticks) << c.value;
        if (c.request_file == nullptr) {
            EXPECT_EQ(setting.request_file, nullptr) << c.value;
        } else {
            ASSERT_NE(setting.request_file, nullptr) << c.value;
            EXPECT_STREQ(setting.request_file, c.request_file) << c.value;
        }
    }
}

TEST(StopSetting, PathLengthLimit) {
    std::string longest(stop_file_most, 'A');
    std::string too_long(stop_file_most + 1, 'A');
    stop_setting setting{};
    EXPECT_TRUE(read_stop_setting(longest.data(), &setting));
    EXPECT_FALSE(read_stop_setting(too_long.data(), &setting));
}

}  // namespace
