// Helpers shared by the host tests and the fuzz targets.
#pragma once

#include <string>
#include <vector>

// Text with each LF preceded by CR, as the text-mode streams write it.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The words the start-up hands over: word 0, then the arguments.
struct command_words {
    explicit command_words(const std::vector<std::string>& arguments) : texts(arguments) {
        texts.insert(texts.begin(), "MIRVEX.EXE");
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    command_words(const command_words&) = delete;
    int argc() const { return static_cast<int>(texts.size()); }
    char** words() { return pointers.data(); }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};
