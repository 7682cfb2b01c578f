/*
 * Turns scenarios into files on the host, runs them all in one emulated DOS session, and reads the
 * results back from the files left there. Tests call add and fill in the scenario, then call run
 * once, then use get. Inside run, the files and RUN.BAT are laid out first, then DOSBox or FreeDOS
 * is started, then collect fills in the result fields. The host directory under root_ is the only
 * channel between the two sides. Environment variables choose the DOS, the memory configuration
 * and the log option.
 */
#include "dos_session.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A missing file and an empty one both give ""; pass found where the difference matters.
std::string slurp(const fs::path& path, bool* found = nullptr) {
    std::ifstream in(path, std::ios::binary);
    // Taken before the copy, so it tells whether the file opened, even if it holds no bytes.
    if (found != nullptr) *found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps CR LF and Ctrl-Z as the test wrote them.
void spit(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// MIRVEX_E2E_LOG=reopen (or any other value of the key) runs every suite with that
// [mirvex] log= option: it takes the place of a profile's log= lines (the shipped
// profile has one), or goes into its [mirvex] section, or into a section of its own
// in front of the profile. A line marked "; fixed" is a scenario's own choice, kept.
std::string with_log_option(const std::string& name, const std::string& bytes) {
    const char* option = std::getenv("MIRVEX_E2E_LOG");
    // Names may carry a directory, as in CFG\MIRVEX.INI, so only the last part is compared, in
    // capitals.
    size_t slash = name.find_last_of('\\');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (option == nullptr || base != "MIRVEX.INI") return bytes;
    const std::string line = std::string("log=") + option;
    std::string out;
    bool replaced = false;
    size_t options_end = std::string::npos;  // after the [mirvex] header line
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        // The piece includes its line feed; a last line without one runs to the end of the text.
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::string text = bytes.substr(at, end - at);
        std::string bare = text.substr(0, text.find_first_of("\r\n"));
        // The lower-case copy serves the comparisons only; the output takes the line as it was
        // written.
        std::string folded = bare;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (folded.rfind("log=", 0) == 0) {
            // Gives back the untouched input, dropping any replacement already made in an earlier
            // line.
            if (folded.find("; fixed") != std::string::npos) return bytes;
            // Only the part before the line end is replaced, so CR LF, LF or no line end at all
            // stays as it was.
            text = line + text.substr(bare.size());
            replaced = true;
        }
        out += text;
        // An offset into out, not into bytes. With several such headers the last one counts.
        if (folded == "[mirvex]") options_end = out.size();
        at = end;
    }
    if (replaced) return out;
    if (options_end != std::string::npos) return out.insert(options_end, line + "\r\n");
    return "[mirvex]\r\n" + line + "\r\n" + out;
}

// DOS names on the host side: backslashes become slashes, letters upper case.
fs::path host_relative(const std::string& dos_path) {
    std::string p = dos_path;
    for (char& c : p) {
        if (c == '\\') c = '/';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return fs::path(p);
}

// DOSBox may keep lower or upper case: find a file whatever case it was given.
fs::path find_case_blind(const fs::path& directory, const fs::path& relative) {
    // Goes down one path component at a time. An exact name wins, otherwise an entry that differs
    // only in case is taken. If neither is there, the name stays as asked, so the caller gets a
    // path that does not exist and slurp makes "" of it.
    fs::path current = directory;
    for (const auto& part : relative) {
        fs::path next = current / part;
        if (!fs::exists(next) && fs::is_directory(current)) {
            std::string wanted = part.string();
            for (auto& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const auto& entry : fs::directory_iterator(current)) {
                std::string name = entry.path().filename().string();
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (name == wanted) next = entry.path();
            }
        }
        current = next;
    }
    return current;
}

// A printf format: the three %s are core, cputype and ems, in that order. The [dos] section must
// stay last, because run_dosbox appends its umb= line to this text.
const char* dosbox_configuration =
    "[sdl]\nfullscreen=false\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=%s\ncputype=%s\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=%s\n";

}  // namespace

const memory_configuration memory_configurations[2] = {{"umb", true}, {"no_umb", false}};

bool under_freedos() {
    const char* name = std::getenv("MIRVEX_E2E_DOS");
    return name != nullptr && std::string(name) == "freedos";
}

namespace {

// fdos-run of the developers' shared tools, beside the checkout, or MIRVEX_FDOS_RUN.
std::string freedos_runner() {
    const char* named = std::getenv("MIRVEX_FDOS_RUN");
    return named != nullptr ? named : std::string(MIRVEX_SOURCE_DIR) + "/../shared/tools/fdos-run";
}

// Where fdos-run finds the FreeDOS boot files: FDOS_FILES, or fdos/ beside it.
std::string freedos_files() {
    const char* named = std::getenv("FDOS_FILES");
    if (named != nullptr) return named;
    return (fs::path(freedos_runner()).parent_path() / "fdos").string();
}

// Under FreeDOS every suite is skipped when the boot files are not there: they are
// public binaries that are never committed, and CI has none.
class freedos_presence : public ::testing::Environment {
public:
    void SetUp() override {
        if (!under_freedos()) return;
        if (!fs::exists(freedos_runner()) || !fs::exists(fs::path(freedos_files()) / "KERNEL.SYS")) {
            GTEST_SKIP() << "MIRVEX_E2E_DOS=freedos, but no FreeDOS boot files (see README.md)";
        }
    }
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const freedos_check =
    ::testing::AddGlobalTestEnvironment(new freedos_presence);

}  // namespace

std::string freedos_file(const std::string& name) { return slurp(fs::path(freedos_files()) / name); }

int run_freedos_batch(const std::string& directory, const std::string& batch, bool upper_memory, int seconds) {
    std::string command = "DOSRUN_TIMEOUT=" + std::to_string(seconds) + " DOSRUN_UMB=" +
                          (upper_memory ? "true" : "false") + " '" + freedos_runner() + "' '" + directory + "' " +
                          batch + " > '" + directory + "/fdos.log' 2>&1";
    int rc = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; -1 stands for a shell that did not exit
    // normally.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string games_folder() {
    const char* named = std::getenv("MIRVEX_GAMES");
    return named != nullptr ? named : "";
}

const memory_configuration& configuration_of_this_run() {
    const char* name = std::getenv("MIRVEX_MEMORY");
    for (const auto& c : memory_configurations) {
        // With the variable unset the first entry is returned at once, so name is not null once
        // the loop has been passed.
        if (name == nullptr || std::string(name) == c.name) return c;
    }
    ADD_FAILURE() << "unknown MIRVEX_MEMORY " << name;
    return memory_configurations[0];
}

// Goes by the configuration of the run, not by one handed to a dos_session. Example: 0x0246
// becomes 0x3246 under FreeDOS with upper memory and stays 0x0246 otherwise.
unsigned flags_as_pushed(unsigned flags) {
    return under_freedos() && configuration_of_this_run().upper_memory ? flags | 0x3000 : flags;
}

const char* default_path() { return under_freedos() ? "A:\\FDOS\\BIN" : "Z:\\"; }

const char* default_comspec() { return under_freedos() ? "A:\\FDOS\\BIN\\COMMAND.COM" : "Z:\\COMMAND.COM"; }

// A line end at the very end adds no empty last line: "a\r\nb\r\n" gives "a" and "b", and "" gives
// no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Expects bare LF: a text that already has CR LF would come out with CR CR LF.
std::string dos_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string host_file_bytes(const std::string& path) { return slurp(path); }

std::string scenario::read(const std::string& relative_dos_path) const {
    return slurp(find_case_blind(host_directory, host_relative(relative_dos_path)));
}

bool scenario::exists(const std::string& relative_dos_path) const {
    return fs::exists(find_case_blind(host_directory, host_relative(relative_dos_path)));
}

// The memory configuration is part of the path, so runs of one suite with and without upper memory
// keep separate trees. Two sessions with the same name and memory would share one, and run deletes
// it first.
dos_session::dos_session(const std::string& name, const memory_configuration& memory)
    : root_(std::string(MIRVEX_SCRATCH_DIR) + "/" + memory.name + "/" + name), memory_(memory) {}

scenario& dos_session::add(const std::string& label, const std::string& tail, const std::string& program) {
    scenario s;
    s.label = label;
    char directory[8];
    // Numbered from the count before the push, so the first scenario is S001; the short form is
    // also a valid DOS directory name.
    std::snprintf(directory, sizeof directory, "S%03zu", scenarios_.size() + 1);
    s.directory = directory;
    s.program = program;
    s.tail = tail;
    s.host_directory = root_ + "/" + directory;
    scenarios_.push_back(s);
    // The reference points into a vector: finish with it before the next add, which may move the
    // elements.
    return scenarios_.back();
}

const scenario& dos_session::get(const std::string& label) const {
    for (const auto& s : scenarios_) {
        if (s.label == label) return s;
    }
    ADD_FAILURE() << "no scenario " << label;
    // Static, so that the returned reference stays valid; its ran is false, as for a scenario that
    // did not run.
    static scenario none;
    return none;
}

scenario& dos_session::get_mutable(const std::string& label) {
    return const_cast<scenario&>(static_cast<const dos_session*>(this)->get(label));
}

void dos_session::run() {
    // Results of an earlier run must go, or collect could take an old RC.TXT for a new one.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& entry : fs::directory_iterator(MIRVEX_DOS_DIR)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".EXE" || ext == ".COM") {
            std::string name = entry.path().filename().string();
            // These two are named by root paths, \RUNNER.EXE in the batch and \MIRVEX.EXE as the
            // default program; the other programs are reached under \T.
            bool in_root = name == "MIRVEX.EXE" || name == "RUNNER.EXE";
            fs::path target = in_root ? fs::path(root_) / name : fs::path(root_) / "T" / name;
            fs::create_directories(target.parent_path());
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
    std::string batch = "@echo off\r\n";
    for (const auto& s : scenarios_) {
        // Three lines: program, command tail, options. With load_high set and upper_memory_left 16
        // the third reads " lh hold 16"; a value of 0 still writes hold, only a negative one
        // leaves it out.
        spit(fs::path(s.host_directory) / "CMD.TXT", s.program + "\r\n" + s.tail + "\r\n" +
                                                     (s.runner_ctrl_c_handler ? "int23" : "") + (s.load_high ? " lh" : "") +
                 (s.upper_memory_left >= 0 ? " hold " + std::to_string(s.upper_memory_left) : "") + "\r\n");
        for (const auto& [name, bytes] : default_files) {
            if (s.files.count(name) == 0) {
                spit(fs::path(s.host_directory) / host_relative(name), with_log_option(name, bytes));
            }
        }
        // Written after the defaults, so a scenario's own file wins even if its name differs from
        // the default's in case only, since both land on the same upper-case path.
        for (const auto& [name, bytes] : s.files) {
            spit(fs::path(s.host_directory) / host_relative(name), with_log_option(name, bytes));
        }
        batch += "cd \\" + s.directory + "\r\n";
        for (const auto& [name, value] : s.environment) batch += "set " + name + "=" + value + "\r\n";
        for (const auto& line : s.batch_lines_before) batch += line + "\r\n";
        batch += "\\RUNNER.EXE\r\n";
        for (const auto& line : s.batch_lines_after) batch += line + "\r\n";
        // A scenario may leave another drive or directory current, and the next cd names no drive.
        batch += "c:\r\ncd \\\r\n";
        // One command interpreter runs the whole batch, so variables would leak into later
        // scenarios. PATH and COMSPEC get the session's values back; the others are removed by an
        // empty set.
        for (const auto& [name, value] : s.environment) {
            if (name == "PATH") {
                batch += std::string("set PATH=") + default_path() + "\r\n";
            } else if (name == "COMSPEC") {
                batch += std::string("set COMSPEC=") + default_comspec() + "\r\n";
            } else {
                batch += "set " + name + "=\r\n";
            }
        }
    }
    spit(fs::path(root_) / "RUN.BAT", batch);
    if (under_freedos()) {
        run_freedos();
    } else {
        run_dosbox();
    }
    // Collected even after a failed session, since the checks on the emulator's status do not stop
    // the test; scenarios that finished still have results.
    collect();
}

// fdos-run boots FreeDOS in QEMU once for the whole batch: JEMM386 gives upper
// memory (with its EMS frame), HIMEMX alone none.
void dos_session::run_freedos() {
    std::string command = "DOSRUN_TIMEOUT=600 DOSRUN_UMB=" + std::string(memory_.upper_memory ? "true" : "false") +
                          " '" + freedos_runner() + "' '" + root_ + "' RUN.BAT > '" + root_ + "/fdos.log' 2>&1";
    int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << "fdos-run failed: " << command << "\n" << slurp(fs::path(root_) / ".fdos.log");
}

void dos_session::run_dosbox() {
    char configuration[1024];
    std::snprintf(configuration, sizeof configuration, dosbox_configuration,
                  cpu_type == "386_prefetch" ? "normal" : "auto", cpu_type.c_str(),
                  expanded_memory ? "true" : "false");
    spit(fs::path(root_) / "dosbox.conf",
         std::string(configuration) + "umb=" + (memory_.upper_memory ? "true" : "false") + "\n");
    // The batch is started with call so that control comes back for the exit command, which ends
    // DOSBox. A hung session is stopped by timeout after 600 seconds and shows up as a nonzero
    // status.
    std::string command = "cd '" + root_ + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf dosbox.conf -noconsole -c 'mount c \"" +
                          root_ + "\"' -c 'c:' -c 'call RUN.BAT' -c 'exit' > dosbox.log 2>&1";
    int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << "dosbox failed: " << command;
}

void dos_session::collect() {
    for (auto& s : scenarios_) {
        bool found = false;
        std::string word = slurp(find_case_blind(s.host_directory, "RC.TXT"), &found);
        // Without a usable word, return_word and status keep their -1, while output and error are
        // still read for what was written.
        s.ran = found && word.size() >= 4 && word != "FAIL";
        s.output = s.read("OUT.TXT");
        s.error = s.read("ERR.TXT");
        if (s.ran) {
            // Four hexadecimal digits: "0107" gives a return word of 0x0107 and a status of 7.
            s.return_word = std::stoi(word.substr(0, 4), nullptr, 16);
            s.status = s.return_word & 0xFF;
        }
    }
}
