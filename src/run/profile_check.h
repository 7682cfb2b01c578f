// The profile checker (host only): a profile read by the monitor's own reader and
// loader on the host platform's simulated machine, and every mistake found in it
// with its line.
#pragma once

#include <string>
#include <vector>

struct check_finding {
    int line;   // 1 for the first line of the file; 0: the file as a whole
    bool note;  // worth a look, but no mistake
    std::string text;
};

// The profile's bytes, read as the monitor reads its mirvex.ini; the findings in
// the order of their lines. Needs a fresh host machine (host_reset), whose drive C:
// the profile is written to.
std::vector<check_finding> check_profile(const std::string& bytes);

// "FILE:LINE: text", a note's text after "note: ".
std::string finding_line(const std::string& file_name, const check_finding& finding);
