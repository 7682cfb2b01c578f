// What the suites of bin/mirvex share: each run starts the real front end in a
// directory of the test's own, with its standard output, standard error and exit
// status handed back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace front_end {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void spit(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// DOSBox may create a file in capitals.
inline std::string read_case_blind(const fs::path& directory, const std::string& name) {
    if (fs::is_directory(directory)) {
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (lower(entry.path().filename().string()) == lower(name)) return slurp(entry.path());
        }
    }
    return "<missing " + name + ">";
}

// A text as a single-quoted shell word.
inline std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

inline bool on_path(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `script` (bash) under a virtual X server, bounded in time.
inline int run_under_xvfb(const fs::path& directory, const std::string& script) {
    spit(directory / "drive.sh", script);
    std::string command = "cd '" + directory.string() +
                          "' && timeout 150 xvfb-run -a -s '-screen 0 800x600x24' bash drive.sh > drive.log 2>&1 "
                          "< /dev/null";
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct front_end_run {
    std::string output;
    std::string error;
    int status = -1;
};

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::path(MIRVEX_SCRATCH_DIR) / test->name();
        fs::remove_all(directory);
        fs::create_directories(directory);
    }

    // Runs bin/mirvex in `directory` (or `in`) with `arguments` (shell words), under
    // `env` with `environment` (e.g. "MIRVEX_EXE=..."), started by `launcher` if given.
    front_end_run run(const std::string& arguments, const std::string& environment = default_environment(),
                      const std::string& launcher = "", const fs::path& in = fs::path()) {
        fs::path out = directory / "host-stdout";
        fs::path err = directory / "host-stderr";
        std::string command = "cd '" + (in.empty() ? directory : in).string() + "' && env " + environment + " " +
                              launcher + " " + front_end() + " " + arguments + " > '" + out.string() + "' 2> '" +
                              err.string() + "' < /dev/null";
        int rc = std::system(command.c_str());
        front_end_run result;
        result.output = slurp(out);
        result.error = slurp(err);
        result.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    static std::string front_end() { return std::string("'") + MIRVEX_SOURCE_DIR + "/bin/mirvex'"; }
    static std::string built_monitor() { return std::string(MIRVEX_DOS_DIR) + "/MIRVEX.EXE"; }
    static std::string built_program(const std::string& name) { return std::string(MIRVEX_DOS_DIR) + "/" + name; }
    static std::string default_environment() { return "MIRVEX_TIMEOUT=120 MIRVEX_EXE='" + built_monitor() + "'"; }

    fs::path directory;
};

}  // namespace front_end
