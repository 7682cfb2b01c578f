// The portable pieces of the platform layer: command-tail words and the "%x" reading.
#include "platform/command_words.h"
#include "platform/hex_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs split_command_tail and read_hex over tables of short texts and compares the results.
// Splitting goes through a helper that drops word 0, which does not come from the tail, and
// returns copies, so nothing points into its local arrays afterwards.
std::vector<std::string> split(const char* tail) {
    char storage[256];
    char* words[64];
    int count = split_command_tail(tail, storage, words, 64);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) result.emplace_back(words[i]);
    return result;
}

struct split_case {
    const char* tail;
    std::vector<std::string> words;
};

TEST(CommandWords, SplitsByTheQuoteAndBackslashRules) {
    const split_case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" a b\tc", {"a", "b", "c"}},
        {" \"a b\" c", {"a b", "c"}},
        {" x\"a b\"y", {"xa by"}},
        {" \"\"", {""}},
        {" a\\b", {"a\\b"}},
        {" a\\\\b", {"a\\\\b"}},
        {" a\\\"b", {"a\"b"}},           // 1 backslash: a literal quote
        {" a\\\\\"b c\"", {"a\\b c"}},   // 2 backslashes: one, and the quote groups
        {" a\\\\\\\"b", {"a\\\"b"}},     // 3 backslashes: one and a literal quote
        {" \"open to end", {"open to end"}},
        {" -? /x log.txt", {"-?", "/x", "log.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.tail), c.words) << "tail [" << c.tail << "]";
}

TEST(CommandWords, KeepsAtMostTheGivenNumberOfWords) {
    char storage[64];
    char* words[3];
    // The limit counts word 0 too, so a limit of 3 leaves room for a and b; c and d are dropped.
    EXPECT_EQ(split_command_tail(" a b c d", storage, words, 3), 3);
    EXPECT_STREQ(words[1], "a");
    EXPECT_STREQ(words[2], "b");
}

struct hex_case {
    const char* text;
    bool read;
    int16_t value;
};

TEST(HexReading, ReadsLikeTheScanfHexConversion) {
    // Reading stops at the first character that does not fit, and the number is cut to 16 bits
    // with a sign: 12345 keeps 2345h, FFFF becomes -1. A prefix or sign without a digit after it
    // counts as nothing read.
    const hex_case cases[] = {
        {"21", true, 0x21},       {"21h", true, 0x21},     {"0x21", true, 0x21},
        {"0X21", true, 0x21},     {"+21", true, 0x21},     {"  \t21 xyz", true, 0x21},
        {"-5", true, -5},         {"ff", true, 255},       {"2A", true, 0x2A},
        {"10021", true, 0x21},    {"12345", true, 0x2345}, {"FFFF", true, -1},
        {"8000", true, -32768},   {"0", true, 0},          {"-0x10", true, -16},
        {"", false, 0},           {"h21", false, 0},       {"x21", false, 0},
        {"0x", false, 0},         {"0xg", false, 0},       {"+", false, 0},
        {"-", false, 0},          {"?", false, 0},         {"+-1", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects 1234, so a successful read that leaves the destination untouched is
        // noticed.
        int16_t value = 1234;
        EXPECT_EQ(read_hex(c.text, &value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
