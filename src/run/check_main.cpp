// mirvex-check FILE [NAME]: the profile checker's program. Reads FILE, checks it
// as the monitor would read it as its mirvex.ini, and writes one line per finding
// to standard output, each led by NAME (default FILE). Status 0 without findings
// (notes aside), 1 with findings, 2 when FILE cannot be read.
#include "platform/host/host_control.h"
#include "run/profile_check.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool read_whole_file(const char* path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    return !in.bad();
}

// The simulated machine's drive C:, a directory of this run's own.
std::filesystem::path scratch_root() {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::filesystem::temp_directory_path() / ("mirvex-check-" + std::to_string(stamp));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mirvex-check FILE [NAME]\n");
        return 2;
    }
    std::string bytes;
    if (!read_whole_file(argv[1], &bytes)) {
        std::fprintf(stderr, "mirvex-check: cannot read %s\n", argv[1]);
        return 2;
    }
    std::string name = argc == 3 ? argv[2] : argv[1];
    std::filesystem::path root = scratch_root();
    host_reset(root.string());
    std::vector<check_finding> findings = check_profile(bytes);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    bool mistakes = false;
    for (const check_finding& finding : findings) {
        std::printf("%s\n", finding_line(name, finding).c_str());
        mistakes = mistakes || !finding.note;
    }
    return mistakes ? 1 : 0;
}
