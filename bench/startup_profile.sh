#!/usr/bin/env bash
# Where the start and end of a run go, function by function, in emulated
# instructions: a build of its own of MIRVEX.EXE, with
# bench/startup_profile/instruction_histogram.cpp linked in and its calls put into
# the run (from the command line to the exit), runs once in DOSBox with the shipped
# profile and a child that ends at once; the histogram is summed by function. The
# code moved into upper memory runs at the same offsets, so it is counted there
# too. What runs inside an interrupt call is not (DOS's own work, and the hooks'
# for the calls that the run and the child make: INT clears the trap flag), nor the
# child. Also gives the deepest use of the program stack (of its 13 000 bytes) at
# the end of the loading. Run on demand.
#
# Usage: bench/startup_profile.sh [setup word] [functions]
#   setup word  e.g. -all (default: none, the default setup)
#   functions   how many to list (default 30)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
setup=${1:-}
shown=${2:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-startup-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sources as they stand (tracked files), with the histogram's calls put in.
mkdir -p "$work/tree" "$work/run"
(cd "$top" && git ls-files -z | xargs -0 tar -cf -) | tar -xf - -C "$work/tree"
cp "$top/bench/startup_profile/instruction_histogram.cpp" "$work/tree/src/platform/dos/"
run=$work/tree/src/run/monitor_run.cpp
python3 - "$run" <<'PATCH'
import sys
path = sys.argv[1]
text = open(path).read()
def put(before, insert):
    global text
    assert text.count(before) == 1, before
    text = text.replace(before, insert + before)
put('namespace {', 'void histogram_begin();\nvoid histogram_note_stack();\nvoid histogram_end();\n\n')
put('    parse_command_line(argc, words, &request);', '    histogram_begin();\n')
put('    dos_busy();', '    histogram_note_stack();\n')
put('    finish_run(result', '    histogram_end();\n')
open(path, 'w').write(text)
PATCH
cmake -S "$work/tree" -B "$work/build" -DMIRVEX_TESTS=OFF > "$work/cmake.log" 2>&1
cmake --build "$work/build" -j > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

cp "$work/build/dos/MIRVEX.EXE" "$work/build/dos/TCHILD.EXE" "$work/run/"
cp "$top/profiles/MIRVEX.INI" "$work/run/"
printf '@echo off\r\nMIRVEX.EXE %s LOG.TXT TCHILD.EXE exit 0\r\n' "$setup" > "$work/run/RUN.BAT"
cat > "$work/run/dosbox.conf" <<CONF
[cpu]
core=normal
cycles=fixed 10000
[mixer]
nosound=true
[dos]
umb=true
CONF
(cd "$work/run" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf dosbox.conf -noconsole \
    -c "mount c \"$work/run\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)
[ -s "$work/run/PROF.BIN" ] || { echo "startup_profile: no histogram (see the run's output)" >&2; exit 1; }
echo "setup: ${setup:-(default)}; program stack used at the end of the loading: $(tr -d '\r' < "$work/run/STACK.TXT") bytes"
python3 "$top/bench/startup_profile/histogram.py" "$work/build/dos/MIRVEX.EXE.elf" "$work/run/PROF.BIN" "$shown"
