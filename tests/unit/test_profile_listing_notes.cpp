// A noted listing followed by noted lookups against the same calls made with
// profile_read alone, over generated profiles and call sequences: the same result
// and destination bytes call by call, and, through the plain calls mixed in and
// made after each sequence, the same state of the reader for the calls that follow.
// The profiles hold duplicate keys, keys that a full 1024-byte list drops, empty
// keys, repeated sections, cut lines, NULs, comments, trailing blanks, Ctrl-Z, more
// keys than the notes keep and files past the 64 KB the notes reach.
#include "config/profile_reader.h"
#include "fixtures/config/config_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char profile[] = "mirvex.ini";
const char* const sections[] = {"s", "S", "t", "u"};

std::string generated_profile(std::mt19937& random, int lines, bool large) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const line_ends[] = {"\r\n", "\n", "\r", "\f", "\v", "\n\r"};
    std::string text;
    if (large) text += "; " + std::string(66000, 'x') + "\r\n";  // every later line past 64 KB
    for (int i = 0; i < lines; ++i) {
        if (pick(8) == 0) text += std::string(static_cast<size_t>(pick(3)), pick(2) == 0 ? ' ' : '\t');
        switch (pick(16)) {
            case 0: text += "[" + std::string(sections[pick(4)]) + (pick(6) == 0 ? "" : "]"); break;
            case 1: text += "; [s] k=comment"; break;
            case 2: text += std::string("k") + '\0' + "=hidden"; break;
            case 3: text += std::string(static_cast<size_t>(90 + pick(110)), 'L') + "=long key"; break;
            case 4: text += "k=" + std::string(static_cast<size_t>(150 + pick(80)), 'w'); break;
            case 5: text += "=empty key"; break;
            case 6: text += "no equals sign"; break;
            case 7: text += "k" + std::to_string(pick(4)) + "=dup  \t ; comment"; break;
            case 8: text += "K" + std::to_string(pick(4)) + " =  upper  "; break;
            default:
                text += "k" + std::to_string(i) + (pick(3) == 0 ? " = " : "=") + "v" + std::to_string(i);
                if (pick(4) == 0) text += std::string(static_cast<size_t>(pick(3)), ' ') + ";c";
        }
        text += line_ends[pick(10) < 6 ? 0 : pick(6)];
    }
    if (pick(10) == 0) text.insert(static_cast<size_t>(pick(static_cast<int>(text.size()) + 1)), 1, '\x1A');
    return text;
}

// One call's result and its destination's bytes.
std::string record(int16_t result, const char* destination, size_t size) {
    return std::to_string(result) + ":" + std::string(destination, size);
}

// The monitor's order (a listing, then each listed key in turn) with other calls
// mixed in at random; `noted` makes the listing and the lookups the noted ones.
std::vector<std::string> run_calls(const std::string& bytes, unsigned seed, bool noted) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int16_t list_sizes[] = {1024, 1024, 300, 40};
    const int16_t value_sizes[] = {256, 256, 256, 192, 8, 3, 1, 0};
    std::vector<std::string> calls;
    auto plain_lookup = [&](const char* section, const char* key) {
        char value[260];
        std::memset(value, '#', sizeof value);
        calls.push_back(record(profile_read(section, key, "dflt", value, 256, profile), value, sizeof value));
    };
    host_write_file("C:\\MIRVEX.INI", bytes);
    for (int round = 0; round < 6; ++round) {
        const char* section = sections[pick(4)];
        char keys[1100];
        std::memset(keys, '#', sizeof keys);
        int16_t list_size = list_sizes[pick(4)];
        profile_listing notes;
        int16_t listed = noted ? profile_list_noted(section, keys, list_size, profile, &notes)
                               : profile_read(section, nullptr, "", keys, list_size, profile);
        calls.push_back(record(listed, keys, sizeof keys));
        for (const char* key = keys; *key != '\0'; key += std::strlen(key) + 1) {
            int16_t size = value_sizes[pick(8)];
            switch (pick(24)) {
                case 0: plain_lookup(sections[pick(4)], "k1"); break;
                case 1: plain_lookup(section, key); break;  // the next key is then looked up again
                case 2: {
                    char other[1100];
                    std::memset(other, '#', sizeof other);
                    calls.push_back(record(profile_read(sections[pick(4)], nullptr, "", other, 1024, profile), other,
                                           sizeof other));
                    break;
                }
                case 3: profile_read("", "", "", nullptr, 0, ""); break;
                case 4: continue;  // a key left out
                default: break;
            }
            char copy[200];
            std::strcpy(copy, key);
            const char* asked = pick(20) == 0 ? copy : key;  // the same text elsewhere
            const char* in = pick(20) == 0 ? sections[pick(4)] : section;
            const char* file = pick(20) == 0 ? "MIRVEX.INI" : profile;
            char value[260];
            std::memset(value, '#', sizeof value);
            int16_t got = noted ? profile_read_listed(in, asked, "dflt", value, size, file, &notes)
                                : profile_read(in, asked, "dflt", value, size, file);
            calls.push_back(record(got, value, sizeof value));
        }
        for (const char* after : sections) plain_lookup(after, "k2");
    }
    profile_read("", "", "", nullptr, 0, "");
    return calls;
}

class ProfileListingNotes : public config_test {};

TEST_F(ProfileListingNotes, NotedCallsGiveWhatPlainCallsGive) {
    std::mt19937 random(1918);
    for (int file = 0; file < 160; ++file) {
        fresh_machine("_" + std::to_string(file));
        const int line_counts[] = {5, 40, 150, 700};  // 700: more keys than the notes keep
        std::string bytes = generated_profile(random, line_counts[file % 4], file % 16 == 15);
        unsigned seed = static_cast<unsigned>(random());
        std::vector<std::string> plain = run_calls(bytes, seed, false);
        std::vector<std::string> noted = run_calls(bytes, seed, true);
        ASSERT_EQ(noted.size(), plain.size()) << "file " << file;
        for (size_t call = 0; call < plain.size(); ++call) {
            ASSERT_EQ(noted[call], plain[call]) << "file " << file << ", call " << call;
        }
    }
}

// A key list of short keys, every one looked up in turn with nothing in between:
// the quick way throughout a section's parts, and the same values as plain calls.
TEST_F(ProfileListingNotes, EveryListedKeyInTurnAcrossRepeatedSections) {
    std::string bytes = "[s]\r\n";
    for (int i = 0; i < 300; ++i) {
        bytes += "k" + std::to_string(i) + " = value " + std::to_string(i) + (i % 3 == 0 ? "  ; note" : "") + "\r\n";
        if (i % 97 == 96) bytes += "[t]\r\nk1=other\r\n[S]\r\n";
        if (i % 50 == 0) bytes += "k" + std::to_string(i) + "=again\r\n";
    }
    write_profile(bytes);
    std::vector<std::string> plain, noted;
    for (bool use_notes : {false, true}) {
        std::vector<std::string>& calls = use_notes ? noted : plain;
        char keys[1024];
        profile_listing notes;
        int16_t listed = use_notes ? profile_list_noted("s", keys, sizeof keys, profile, &notes)
                                   : profile_read("s", nullptr, "", keys, sizeof keys, profile);
        calls.push_back(record(listed, keys, sizeof keys));
        for (const char* key = keys; *key != '\0'; key += std::strlen(key) + 1) {
            char value[256];
            std::memset(value, '#', sizeof value);
            int16_t got = use_notes ? profile_read_listed("s", key, "", value, sizeof value, profile, &notes)
                                    : profile_read("s", key, "", value, sizeof value, profile);
            calls.push_back(record(got, value, sizeof value));
        }
        char value[256];
        calls.push_back(record(profile_read("s", "k1", "", value, sizeof value, profile), value, sizeof value));
        close_profile();
    }
    ASSERT_GT(plain.size(), 200u);
    EXPECT_EQ(noted, plain);
}

}  // namespace
