// A rule section loaded as its lines are listed against the same section loaded
// key by key (the listing, then a lookup of each key): over generated profiles,
// the same status, message, table, heap use and result-operand flag, and the
// reader afterwards where the lookups would have left it. The generated sections
// come whole and in parts, with faults, repeated keys, long lines and every line
// end, so that both the quick way and the way back to lookups are taken.
#include "config/rule_table.h"
#include "intercept/call_results.h"
#include "fixtures/config/config_fixture.h"

#include <random>
#include <string>
#include <vector>

namespace {

constexpr char profile[] = "mirvex.ini";
// Past eight pairs (which alone count): 77 bytes of the key list of 1 KB.
const std::string long_key_text = "0102030405060708" + std::string(60, 'A');
const char* const long_key = long_key_text.c_str();

// What a load left: everything that a later step of the program can see.
struct load_outcome {
    int status = -1;
    std::string error;
    int16_t count = -1;
    std::string table;  // each rule's pattern, operands and parameter bytes, in words
    size_t heap_used = 0;
    bool named_result_operands = false;
    bool named_data_forms = false;
    std::string after;  // the next lookups' results

    bool operator==(const load_outcome& o) const {
        return status == o.status && error == o.error && count == o.count && table == o.table &&
               heap_used == o.heap_used && named_result_operands == o.named_result_operands &&
               named_data_forms == o.named_data_forms && after == o.after;
    }
};

std::string describe_table(const rule* table, int16_t count) {
    std::string text;
    for (int16_t i = 0; i <= count; ++i) {
        const rule& r = table[i];
        text += "rule " + std::to_string(i) + ":";
        for (int k = 0; k < pattern_bytes; ++k) text += " " + std::to_string(pattern_value(r, k));
        for (int k = 0; k < rule_params; ++k) {
            const char* param = rule_param(r, k);
            text += param == nullptr ? " -" : " [" + std::to_string(param - r.format) + "]" + std::string(param);
        }
        text += "\n";
    }
    return text;
}

// How a generated file is made: how often a line is faulty, how often a header
// comes between lines.
struct generation {
    unsigned faulty_in_1000;
    unsigned headers_in_100;
};

template <size_t n> const char* pick(std::mt19937& random, const char* const (&texts)[n]) {
    return texts[random() % n];
}

// The next generated line of a rule section: keys, values with quotes, escapes,
// operands, blanks and comments, now and then too long; faulty as `g` says.
std::string generated_rule_line(std::mt19937& random, const generation& g) {
    static const char* const keys[] = {"21", "4B00", "3D", "3d", "06????????????FF", "??", "!3D", "!??",
                                       "21 ", " 21", "0A0B0C0D0E0F101112",
                                       long_key};
    static const char* const bad_keys[] = {"zz", "4B0", "", "4?"};
    static const char* const separators[] = {"=", " = ", "\t=", "=  "};
    static const char* const formats[] = {
        "\"21 %02X open %s\\n\"", "\"plain\"", "\"a, b\"", "\"tab\\there \\\"q\\\" \\\\ \\x41\\101\\q\\x\"",
        "\"\"", "\"trail\"  ", "\"; not a comment\"", "\"%d %u\\n\"\t", "  \"lead\""};
    static const char* const bad_formats[] = {"\"unended", "plain", ""};
    static const char* const operands[] = {"al", "dx", " cf", "error", "ZF", "\"text\"", "ds:si", "  bx  ", "",
                                           "e_dsdx_cx", "t_DxCx"};
    static const char* const bad_operands[] = {"\"open", "x\""};
    auto faulty = [&] { return random() % 1000 < g.faulty_in_1000; };
    std::string line = faulty() ? pick(random, bad_keys) : pick(random, keys);
    line += pick(random, separators);
    line += faulty() ? pick(random, bad_formats) : pick(random, formats);
    int count = static_cast<int>(random() % 10);  // more than seven now and then
    for (int i = 0; i < count; ++i) {
        line += std::string(",") + (faulty() ? pick(random, bad_operands) : pick(random, operands));
    }
    switch (random() % 12) {
        case 0: line += "   "; break;
        case 1: line += " ; a comment, \"with\" quotes"; break;
        case 2: line += std::string(1, '\0') + "after a NUL"; break;
        case 3: line += ",\"" + std::string(200 + random() % 60, 'x') + "\""; break;  // past 191 characters
        default: break;
    }
    return line;
}

std::string generated_profile(std::mt19937& random, int lines, const generation& g) {
    static const char* const headers[] = {"[a]", "[A]", "  [a] ; again", "[b]", "[a.result]", "[A.RESULT]", "[c]"};
    static const char* const ends[] = {"\n", "\r\n", "\r\n", "\r"};
    std::string text = "[a]\n";
    for (int i = 0; i < lines; ++i) {
        unsigned pick_line = random() % 100;
        if (pick_line < g.headers_in_100) {
            text += pick(random, headers);
        } else if (pick_line < g.headers_in_100 + 4) {
            text += "; a comment line";
        } else if (pick_line < g.headers_in_100 + 6) {
            text += "";
        } else {
            text += generated_rule_line(random, g);
        }
        text += pick(random, ends);
    }
    // The other sections, each in one piece, after the first.
    for (const char* header : {"[b]", "[a.result]", "[c]"}) {
        text += std::string(header) + "\n";
        for (int i = 0; i < 8; ++i) text += generated_rule_line(random, g) + "\r\n";
    }
    if (random() % 10 == 0) text += "\x1a[a]\n21=\"after the end\"\n";
    return text;
}

class RuleTableOneReading : public config_test {
protected:
    static load_outcome load(const std::string& bytes, const char* section, bool result, bool by_lookups,
                             const std::string& variant) {
        fresh_machine(variant);
        write_profile(bytes);
        rules_name_result_operands = false;
        rules_name_data_forms = false;
        load_outcome out;
        rule* table = nullptr;
        std::string name = std::string(section) + (result ? result_suffix : "");
        out.status = exit_status(
            [&] {
                if (by_lookups) {
                    out.count = load_table_by_lookups(profile, name.c_str(), &table, result);
                } else {
                    out.count = result ? load_result_table(profile, section, &table)
                                       : load_rule_table(profile, section, &table);
                }
            },
            &out.error);
        if (out.count > 0) out.table = describe_table(table, out.count);
        out.heap_used = host_heap_used();
        out.named_result_operands = rules_name_result_operands;
        out.named_data_forms = rules_name_data_forms;
        if (out.status == -1) {
            // Lookups that go on from where the load left the reader.
            for (const char* key : {"21", "4B00", "nosuch", "3d", long_key}) {
                char value[256];
                int16_t n = profile_read(name.c_str(), key, "(none)", value, sizeof value, profile);
                out.after += std::to_string(n) + ":" + value + "\n";
            }
        }
        return out;
    }
};

TEST_F(RuleTableOneReading, LoadsWhatTheLookupsLoad) {
    std::mt19937 random(1227);
    int whole_loads = 0;  // of sections that loaded without a fault
    for (int file = 0; file < 300; ++file) {
        generation g{file % 3 == 0 ? 20u : 0u, file % 2 == 0 ? 3u : 0u};
        std::string bytes = generated_profile(random, 10 + static_cast<int>(random() % 200), g);
        for (const char* section : {"a", "b", "c"}) {
            for (bool result : {false, true}) {
                std::string label = "file " + std::to_string(file) + " [" + section + (result ? ".result]" : "]");
                load_outcome quick = load(bytes, section, result, false, "q");
                load_outcome lookups = load(bytes, section, result, true, "l");
                ASSERT_EQ(quick.status, lookups.status) << label << "\n" << lookups.error;
                ASSERT_EQ(quick.error, lookups.error) << label;
                ASSERT_EQ(quick.table, lookups.table) << label;
                ASSERT_TRUE(quick == lookups) << label;
                if (quick.status == -1 && quick.count > 0) ++whole_loads;
            }
        }
    }
    EXPECT_GT(whole_loads, 100);  // the generator reaches loads without a fault often enough
}

// The same under a heap that runs out: "Out of memory" where the lookups meet it,
// after the faults they meet first.
TEST_F(RuleTableOneReading, RunsOutOfMemoryWhereTheLookupsDo) {
    std::mt19937 random(77);
    for (int file = 0; file < 40; ++file) {
        std::string bytes = "[a]\n";
        generation g{file % 2 == 0 ? 10u : 0u, 0};
        for (int i = 0; i < 30; ++i) bytes += generated_rule_line(random, g) + "\n";
        for (size_t limit : {size_t{0}, size_t{30}, size_t{200}, size_t{700}, size_t{1500}}) {
            load_outcome out[2];
            for (int way = 0; way < 2; ++way) {
                fresh_machine(way == 0 ? "q" : "l");
                write_profile(bytes);
                host_set_heap_limit(limit);
                rule* table = nullptr;
                int16_t count = -1;
                out[way].status = exit_status(
                    [&] {
                        count = way == 0 ? load_rule_table(profile, "a", &table)
                                         : load_table_by_lookups(profile, "a", &table, false);
                    },
                    &out[way].error);
                out[way].count = count;
                if (count > 0) out[way].table = describe_table(table, count);
                out[way].heap_used = host_heap_used();
            }
            EXPECT_TRUE(out[0] == out[1]) << "file " << file << ", limit " << limit << ": " << out[0].error << " / "
                                          << out[1].error;
        }
    }
}

}  // namespace

namespace {

// After a section whose key list filled up, a lookup goes on after the last listed
// line as it would after the lookups of the listed keys: the "21" after it, which
// the full list left out, is found before the one at the top.
TEST_F(RuleTableOneReading, LeavesTheReaderWhereTheLookupsWould) {
    std::string bytes = "[a]\n21=\"first\"\n";
    for (int i = 0; i < 13; ++i) bytes += std::string(long_key) + "=\"long\"\n";  // 13 x 77 bytes of the list
    for (const char* key : {"22", "23", "24", "25", "26", "27"}) bytes += std::string(key) + "=\"short\"\n";
    bytes += "21=\"second\"\n[b]\n21=\"other\"\n";
    for (bool by_lookups : {false, true}) {
        fresh_machine(by_lookups ? "l" : "q");
        write_profile(bytes);
        rule* table = nullptr;
        int16_t count = by_lookups ? load_table_by_lookups(profile, "a", &table, false)
                                   : load_rule_table(profile, "a", &table);
        EXPECT_EQ(count, 20) << by_lookups;
        char value[64];
        profile_read("a", "21", "", value, sizeof value, profile);
        EXPECT_STREQ(value, "\"second\"") << by_lookups;
    }
}

}  // namespace
