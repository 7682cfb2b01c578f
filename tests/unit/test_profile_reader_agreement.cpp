// The profile reader against a plain reading of the same file one character at a
// time (the text stream's way: CR LF as LF, the end at Ctrl-Z), over generated
// profiles and call sequences: the same results, the same destination bytes, call
// by call. The generated files cross the reader's blocks, hold more headers than
// its index keeps, and mix every line end, NULs, comments, long lines and brackets
// that begin no header.
#include "config/profile_reader.h"
#include "fixtures/config/config_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char profile[] = "mirvex.ini";

// The reading line by line that the reader must agree with, over the file's bytes.
class line_by_line {
public:
    explicit line_by_line(std::string bytes) : file(std::move(bytes)) {}

    // Lookups carry on from where the last call stopped, so a repeated key gives its values in
    // turn: with k=v1 and k=v2 in [s], three lookups of k give v1, v2 and, back from the start,
    // v1. A null key lists the section instead, from the start, and leaves the position at the
    // end.
    int16_t read(const char* section, const char* key, const char* default_text, char* destination, int16_t size) {
        // Taken before `open` is set: the first call after close() starts at the top already, so a
        // second pass would find nothing new.
        bool may_wrap = open;
        if (!open) {
            open = true;
            restart();
        }
        if (key != nullptr) {
            // The default goes in before the search, found or not, so a shorter value leaves part
            // of it behind: with dflt, size 8 and the value v, the bytes are v, NUL, l, t, NUL,
            // two left untouched and a NUL.
            int16_t default_length = copy_default(destination, size, default_text);
            return look_up(section, key, destination, size, may_wrap, default_length);
        }
        if (size > 0) destination[0] = '\0';
        restart();
        return list_keys(section, destination, size);
    }

    void close() { open = false; }

private:
    std::string file;
    bool open = false;
    size_t at = 0;
    bool ended = false;
    // The name in the last header read; empty after restart(), so lines above the first header
    // belong to the section named "". It outlives a call, since the next lookup may resume in
    // mid-section.
    std::string current;

    static bool is_line_end(int c) { return c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    static bool is_white(int c) { return c == ' ' || c == '\t' || is_line_end(c); }
    static bool is_blank(char c) { return c == ' ' || c == '\t'; }

    void restart() {
        at = 0;
        ended = false;
        current.clear();
    }

    // The cast keeps byte FFh at 255; as a signed char it would read as -1, the end.
    int raw() { return at < file.size() ? static_cast<uint8_t>(file[at++]) : -1; }

    int get() {
        if (ended) return -1;
        int c = raw();
        if (c < 0 || c == 0x1A) {
            ended = true;
            return -1;
        }
        if (c == '\r' && at < file.size() && file[at] == '\n') return raw();
        return c;
    }

    // The next line's text as the reader counts it, or false at the end.
    bool next_line(std::string* line) {
        int c;
        do c = get();
        while (c >= 0 && is_white(c));
        if (c < 0) return false;
        std::string text;
        for (; c >= 0 && !is_line_end(c); c = get()) {
            // Bytes past 191 are read and dropped, so the rest of a long line never becomes a line
            // of its own. With 195 v's before =long the equals sign is lost: the key is 191 v's
            // and the value is empty.
            if (text.size() < 191) text += static_cast<char>(c);
        }
        *line = text.substr(0, std::strlen(text.c_str()));  // a NUL ends the text
        size_t comment = line->find(';');
        if (comment != std::string::npos) line->resize(comment);
        return true;
    }

    // Finds the next line with text in the section, following headers on the way. `may_wrap` is
    // cleared when the end is first reached, so the file is restarted once at most and a search
    // for a missing key comes to an end.
    bool next_key_line(const char* section, std::string* line, bool* may_wrap) {
        for (;;) {
            if (!next_line(line)) {
                if (!*may_wrap) return false;
                *may_wrap = false;
                restart();
                continue;
            }
            if (line->empty()) continue;
            if ((*line)[0] == '[') {
                size_t bracket = line->find(']');
                // The name keeps its blanks, so [ s ] matches only " s ". Without a closing
                // bracket it runs to the end of the text: "[s ; note" has lost its comment and
                // names "s ", which is not s.
                current = line->substr(1, bracket == std::string::npos ? std::string::npos : bracket - 1);
                continue;
            }
            if (compare_nocase(current.c_str(), section) == 0) return true;
        }
    }

    // Only the first = divides the line; without one the whole text is the key and the value is
    // empty. Trailing blanks of the value stay here, because look_up() trims them after cutting to
    // size.
    static void split(const std::string& line, std::string* key, std::string* value) {
        size_t equals = line.find('=');
        *key = line.substr(0, equals);
        while (!key->empty() && is_blank(key->back())) key->pop_back();
        *value = equals == std::string::npos ? "" : line.substr(equals + 1);
        while (!value->empty() && is_blank((*value)[0])) value->erase(0, 1);
    }

    static int16_t copy_default(char* destination, int16_t size, const char* default_text) {
        if (size <= 0) return 0;
        std::string text = std::string(default_text).substr(0, static_cast<size_t>(size - 1));
        std::memcpy(destination, text.c_str(), text.size() + 1);
        // Written even when the default is short: dflt in 256 bytes sets bytes 0 to 4 and byte
        // 255. The tests compare whole buffers, so this byte counts.
        destination[size - 1] = '\0';
        return static_cast<int16_t>(text.size());
    }

    int16_t look_up(const char* section, const char* key, char* destination, int16_t size, bool may_wrap,
                    int16_t default_length) {
        std::string line, found, value;
        while (next_key_line(section, &line, &may_wrap)) {
            split(line, &found, &value);
            if (compare_nocase(found.c_str(), key) != 0) continue;
            // The matched line is used up all the same, so the next lookup resumes after it. Going
            // on would turn size - 1 into a huge size_t.
            if (size <= 0) return 0;
            // Cut first, trim second: "a b" in 3 bytes becomes "a ", then "a", and 1 is returned.
            value.resize(std::min(value.size(), static_cast<size_t>(size - 1)));
            while (!value.empty() && is_blank(value.back())) value.pop_back();
            std::memcpy(destination, value.c_str(), value.size() + 1);
            return static_cast<int16_t>(value.size());
        }
        return default_length;
    }

    int16_t list_keys(const char* section, char* destination, int16_t size) {
        std::string line, key, value;
        bool may_wrap = false;
        int total = 0;
        while (next_key_line(section, &line, &may_wrap)) {
            split(line, &key, &value);
            int length = static_cast<int>(key.size());
            // Room is needed for the key, its NUL and the NUL that ends the list. A key that does
            // not fit is passed over, and a shorter one later may still go in. With size 8, key
            // and k2 take 4 and 3 bytes and the last NUL is byte 7.
            if (length == 0 || total + length + 2 > size) continue;
            std::memcpy(destination + total, key.c_str(), key.size() + 1);
            total += length + 1;
            destination[total] = '\0';
        }
        return static_cast<int16_t>(total);
    }
};

// s and S name one section, since names compare without case; "" stands for the lines above the
// first header and for those under [].
const char* const section_names[] = {"s", "S", "t", "", " s ", "long.section.name", "u"};
// A line with the empty key can be looked up but is left out of listings.
const char* const key_names[] = {"k", "K", "key", "k2", "", "other key", "x"};

// A profile of `lines` generated lines.
std::string generated_profile(std::mt19937& random, int lines) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const line_ends[] = {"\r\n", "\n", "\r", "\f", "\v", "\n\r"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (pick(6) == 0) text += std::string(static_cast<size_t>(pick(3)), pick(2) == 0 ? ' ' : '\t');
        switch (pick(12)) {
            case 0:
            case 1:
                text += "[" + std::string(section_names[pick(7)]) + (pick(8) == 0 ? "" : "]");
                if (pick(6) == 0) text += " ; note";
                break;
            case 2: text += "; [s] a comment"; break;
            case 3: text += std::string("k") + '\0' + "=hidden"; break;
            case 4: text += std::string(static_cast<size_t>(150 + pick(80)), 'v') + "=long"; break;
            case 5: text += "k=" + std::string(static_cast<size_t>(170 + pick(40)), 'w'); break;
            case 6: text += pick(2) == 0 ? "a[s]=inner bracket" : "x[ [s]=after a bracket"; break;
            case 7: text += std::string("\0[t]", 4); break;  // no header: the text is empty
            default:
                text += std::string(key_names[pick(7)]) + (pick(3) == 0 ? " = " : "=") + "v" + std::to_string(i);
                if (pick(4) == 0) text += "  ; comment = x";
                if (pick(5) == 0) text += "  ";
        }
        text += line_ends[pick(10) < 5 ? 0 : pick(6)];
    }
    // About one profile in eight gets a Ctrl-Z, anywhere from before its first byte to after its
    // last; what lies behind it must stay unseen.
    if (pick(8) == 0) text.insert(static_cast<size_t>(pick(static_cast<int>(text.size()) + 1)), 1, '\x1A');
    return text;
}

class ProfileReaderAgreement : public config_test {};

TEST_F(ProfileReaderAgreement, GivesWhatALineByLineReadingGives) {
    std::mt19937 random(18);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int sizes[] = {1024, 256, 8, 3, 1, 0};
    for (int file = 0; file < 120; ++file) {
        fresh_machine("_" + std::to_string(file));
        const int line_counts[] = {3, 20, 60, 600};  // 600: more headers than the index keeps
        std::string bytes = generated_profile(random, line_counts[file % 4]);
        write_profile(bytes);
        line_by_line expected(bytes);
        for (int call = 0; call < 60; ++call) {
            const char* section = section_names[pick(7)];
            const char* key = pick(4) == 0 ? nullptr : key_names[pick(7)];
            int16_t size = static_cast<int16_t>(sizes[pick(6)]);
            if (pick(25) == 0) {
                close_profile();
                expected.close();
                continue;
            }
            // Larger than the largest size and filled with # below, so a byte written past `size`,
            // or one that should have been left alone, shows in the comparison.
            char got[1100], wanted[1100];
            std::memset(got, '#', sizeof got);
            std::memset(wanted, '#', sizeof wanted);
            // The other spelling must count as the same open profile: the expected reading keeps
            // its position whichever name is used.
            int16_t got_result = profile_read(section, key, "dflt", got, size, pick(3) == 0 ? "MIRVEX.INI" : profile);
            int16_t wanted_result = expected.read(section, key, "dflt", wanted, size);
            std::string where = "file " + std::to_string(file) + ", call " + std::to_string(call) + ": [" + section +
                                "] " + (key != nullptr ? key : "(listing)") + ", size " + std::to_string(size);
            ASSERT_EQ(got_result, wanted_result) << where;
            ASSERT_EQ(std::string(got, sizeof got), std::string(wanted, sizeof wanted)) << where;
        }
        close_profile();
    }
}

// The monitor's own order: a listing, then each listed key looked up in turn.
TEST_F(ProfileReaderAgreement, ListingsFollowedByTheirLookupsAgree) {
    std::mt19937 random(1818);
    for (int file = 0; file < 40; ++file) {
        fresh_machine("_" + std::to_string(file));
        std::string bytes = generated_profile(random, 40 + 40 * (file % 5));
        write_profile(bytes);
        line_by_line expected(bytes);
        for (const char* section : section_names) {
            char got[1024], wanted[1024];
            std::memset(got, '#', sizeof got);
            std::memset(wanted, '#', sizeof wanted);
            ASSERT_EQ(profile_read(section, nullptr, "", got, sizeof got, profile),
                      expected.read(section, nullptr, "", wanted, sizeof wanted));
            ASSERT_EQ(std::memcmp(got, wanted, sizeof got), 0) << "file " << file << " [" << section << "]";
            // Walks the list up to its closing NUL, an empty string. A key listed twice is looked
            // up twice and must give its two values in file order, because each lookup resumes
            // after the last match.
            for (const char* key = wanted; *key != '\0'; key += std::strlen(key) + 1) {
                char got_value[256], wanted_value[256];
                std::memset(got_value, '#', sizeof got_value);
                std::memset(wanted_value, '#', sizeof wanted_value);
                ASSERT_EQ(profile_read(section, key, "", got_value, sizeof got_value, profile),
                          expected.read(section, key, "", wanted_value, sizeof wanted_value));
                ASSERT_EQ(std::memcmp(got_value, wanted_value, sizeof got_value), 0)
                    << "file " << file << " [" << section << "] " << key;
            }
        }
        close_profile();
    }
}

}  // namespace
