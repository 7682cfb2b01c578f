#!/usr/bin/env bash
# What the shipped profile (profiles/MIRVEX.INI) costs, measured with the real
# MIRVEX.EXE in DOSBox; run on demand, not by the tests:
#  - the conventional memory the monitor keeps while the child runs, with DOSBox's
#    upper memory and without it, for each setup
#    of the shipped profile and for a profile of one interrupt and one rule (the
#    largest free block that TCHILD.EXE sees, alone and under the monitor);
#  - the start-up, in emulated instructions: in one DOSBox session at cycles=fixed N
#    on the normal core, REPEATC runs the monitor `runs` times with a child that ends
#    at once (TCHILD exit 0) and prints the BIOS ticks the runs took, for [mirvex.all],
#    [mirvex.default] and the one-rule profile; the same runs of the child alone are
#    subtracted. At fixed cycles a tick is 54.925 ms of emulated time (N x 54.925
#    instructions), so the figures are the start and end of a run on a machine of N
#    thousand instructions a second.
# Usage: bench/profile_bench.sh [build directory] [runs] [cycles] [startup]
#   (defaults: build, 100, 10000; `startup` leaves the memory figures out). A tick
#   over 100 runs is 0.55 ms a run: the figures are good to about that.
# Environment: MIRVEX_EXE (another MIRVEX.EXE to measure, such as an older build).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
runs=${2:-100}
cycles=${3:-10000}
only_startup=${4:-}
dos=$build/dos
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-profile-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "${MIRVEX_EXE:-$dos/MIRVEX.EXE}" "$work/MIRVEX.EXE"
cp "$dos/RUNNER.EXE" "$dos/REPEATC.EXE" "$dos/TCHILD.EXE" "$work/"
minimal='[mirvex.default]\r\n21=r\r\n[r]\r\nFF="never"\r\n'
setups=$(sed -n 's/^\[mirvex\.\([^]]*\)\].*/\1/p' "$top/profiles/MIRVEX.INI")

session() {  # batch file, cycles[, umb=true|false]
    cat > "$work/dosbox.conf" <<CONF
[cpu]
core=normal
cycles=$2
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
[dos]
umb=${3:-true}
CONF
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf -noconsole \
        -c "mount c \"$work\"" -c "c:" -c "call $1" -c "exit" > dosbox.log 2>&1)
}

# A directory of its own with the profile: "shipped", printf text, or none.
place_profile() {  # directory, profile
    mkdir -p "$work/$1"
    if [ "$2" = shipped ]; then cp "$top/profiles/MIRVEX.INI" "$work/$1/MIRVEX.INI"; elif [ -n "$2" ]; then printf '%b' "$2" > "$work/$1/MIRVEX.INI"; fi
}

# One run of RUNNER.EXE in its own directory, added to a batch file.
run_in() {  # batch file, directory, program, tail, profile
    place_profile "$2" "$5"
    printf '%s\r\n%s\r\n' "$3" "$4" > "$work/$2/CMD.TXT"
    printf 'cd \\%s\r\n\\RUNNER.EXE\r\ncd \\\r\n' "$2" >> "$work/$1"
}
if [ "$only_startup" != startup ]; then
    # Memory: one session, one directory per measure.
    printf '@echo off\r\n' > "$work/MEM.BAT"
    run_in MEM.BAT M0 '\TCHILD.EXE' ' mem' ''
    run_in MEM.BAT M1 '\MIRVEX.EXE' ' LOG.TXT \TCHILD.EXE mem' "$minimal"
    i=2
    for s in $setups; do
        run_in MEM.BAT "M$i" '\MIRVEX.EXE' " -$s LOG.TXT \\TCHILD.EXE mem" shipped
        i=$((i + 1))
    done
    figure() { tr -d '\r' < "$work/$1/OUT.TXT" | head -n 1; }
    for umb in true false; do
        session MEM.BAT max "$umb"
        bare=$(figure M0)
        echo "umb=$umb: largest free block for a child: $bare bytes alone"
        echo "  under the monitor, 1 interrupt and 1 rule: $(figure M1) bytes (the monitor keeps $((bare - $(figure M1))))"
        i=2
        for s in $setups; do
            free=$(figure "M$i")
            [ -n "$free" ] || { echo "  -$s: no figure: $(tr -d '\r' < "$work/M$i/ERR.TXT")"; i=$((i + 1)); continue; }
            printf '  under the monitor, [mirvex.%s]: %s bytes (the monitor keeps %s)\n' "$s" "$free" $((bare - free))
            i=$((i + 1))
        done
    done
fi

# Start-up: one session, each case in its own directory with its own profile.
printf '@echo off\r\n' > "$work/START.BAT"
timed() {  # directory, profile, program and tail
    place_profile "$1" "$2"
    printf 'cd \\%s\r\n\\REPEATC.EXE %s %s > OUT.TXT\r\ncd \\\r\n' "$1" "$runs" "$3" >> "$work/START.BAT"
}
timed T0 '' '\TCHILD.EXE exit 0'
timed T1 "$minimal" '\MIRVEX.EXE LOG.TXT \TCHILD.EXE exit 0'
timed T2 shipped '\MIRVEX.EXE LOG.TXT \TCHILD.EXE exit 0'
timed T3 shipped '\MIRVEX.EXE -all LOG.TXT \TCHILD.EXE exit 0'
session START.BAT "fixed $cycles"
line_of() { tr -d '\r' < "$work/$1/OUT.TXT" | sed -n "$2p"; }
per_run() {  # directory -> emulated milliseconds per run, less the child alone
    [ "$(line_of "$1" 2)" = 0 ] || { echo "failed (status $(line_of "$1" 2))"; return; }
    awk -v t="$(line_of "$1" 1)" -v b="$(line_of T0 1)" -v n="$runs" 'BEGIN { printf "%.1f ms", (t - b) * 54.925 / n }'
}
echo "start and end of the monitor per run (cycles=fixed $cycles, $runs runs; the child alone: $(line_of T0 1) ticks):"
echo "  [mirvex.all]:           $(per_run T3)"
echo "  [mirvex.default]:       $(per_run T2)"
echo "  1 interrupt and 1 rule: $(per_run T1)"
