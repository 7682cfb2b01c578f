// Runs groups of scenarios through the real DOS programs in one headless DOSBox
// session: every scenario gets a directory of its own on drive C:, files laid out
// by the test, a command line run by RUNNER.EXE, and its standard output, standard
// error, return word and files handed back afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

// The memory configurations of DOSBox that every suite runs in: with upper memory
// (DOSBox's default) and without. MIRVEX_MEMORY names the one of a run ("umb"
// when it is not set); ctest runs each suite once per configuration.
struct memory_configuration {
    const char* name;
    bool upper_memory;
};
extern const memory_configuration memory_configurations[2];
const memory_configuration& configuration_of_this_run();

// MIRVEX_E2E_DOS=freedos runs the sessions under FreeDOS (kernel 2042, FreeCOM) in
// QEMU through fdos-run instead of DOSBox: "umb" is then HIMEMX with JEMM386 (EMS
// frame, about 53 KB of free upper memory), "no_umb" HIMEMX alone. Every suite is
// skipped when the FreeDOS boot files are missing.
bool under_freedos();
// A file of the FreeDOS boot files (such as 4DOS.COM); "" when it is not there.
std::string freedos_file(const std::string& name);
// One batch, `batch` in `directory` of the host (its C:), under FreeDOS, for a
// program that never ends: fdos-run's status, 124 when it stopped the machine after
// `seconds`; the files come back either way.
int run_freedos_batch(const std::string& directory, const std::string& batch, bool upper_memory, int seconds);
// A folder of the shareware games that some tests run (MIRVEX_GAMES, the GAMES folder
// of the public repository that also holds the FreeDOS files); "" when not set.
std::string games_folder();
// The flags image that a handler finds for a caller's `flags`: under JEMM386 the
// program runs in virtual 8086 mode, where IOPL reads as 3 (bits 12 and 13).
unsigned flags_as_pushed(unsigned flags);
// What a session's DOS sets PATH and COMSPEC to.
const char* default_path();
const char* default_comspec();

struct scenario {
    std::string label;
    std::string directory;  // DOS name, e.g. "S003"; C:\S003 while it runs
    std::string program;    // DOS path of the program RUNNER.EXE starts
    std::string tail;       // its command tail, as DOS passes it
    std::map<std::string, std::string> files;  // relative DOS path -> bytes, before the run
    std::map<std::string, std::string> environment;  // variables set for the run only
    std::vector<std::string> batch_lines_before;     // extra batch lines, in the scenario's directory
    std::vector<std::string> batch_lines_after;      // the same, once RUNNER.EXE has ended
    bool runner_ctrl_c_handler = false;  // RUNNER.EXE installs its marking INT 23h handler first
    bool load_high = false;              // the program is started as LH starts it
    int upper_memory_left = -1;          // >= 0: RUNNER.EXE holds all upper memory but this many paragraphs

    // Results.
    bool ran = false;
    std::string output;  // standard output, as DOS wrote it (CR LF)
    std::string error;   // standard error
    int return_word = -1;
    int status = -1;  // exit code: the low byte of the return word

    std::string read(const std::string& relative_dos_path) const;  // "" when missing
    bool exists(const std::string& relative_dos_path) const;
    std::string host_directory;
};

class dos_session {
public:
    explicit dos_session(const std::string& name,
                         const memory_configuration& memory = configuration_of_this_run());

    // A scenario running `program` (default "\MIRVEX.EXE") with `tail`.
    scenario& add(const std::string& label, const std::string& tail,
                  const std::string& program = "\\MIRVEX.EXE");
    const scenario& get(const std::string& label) const;
    scenario& get_mutable(const std::string& label);

    // Lays everything out, runs DOSBox once, and collects the results.
    void run();

    const std::string& root() const { return root_; }

    // Files that every scenario gets unless it has a file of the same name.
    std::map<std::string, std::string> default_files;

    // DOSBox's [cpu] cputype; prefetch emulation runs on the normal core only.
    std::string cpu_type = "auto";

    // DOSBox's EMS driver; off, INT 67h leads to no driver.
    bool expanded_memory = true;

private:
    void run_dosbox();
    void run_freedos();
    void collect();

    std::string root_;
    memory_configuration memory_;
    std::vector<scenario> scenarios_;
};

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> lines_of(const std::string& text);

// Text with LF turned into CR LF, as DOS text files hold it.
std::string dos_text(const std::string& text);

// The bytes of a file on the host; "" when it cannot be read.
std::string host_file_bytes(const std::string& path);
