#!/usr/bin/env bash
# What the shipped profile (profiles/MIRVEX.INI) costs, measured with the real
# MIRVEX.EXE in DOSBox; run on demand, not by the tests:
#  - the conventional memory the monitor keeps while the child runs, with DOSBox's
#    upper memory and without it, for each setup
#    of the shipped profile and for a profile of one interrupt and one rule (the
#    largest free block that TCHILD.EXE sees, alone and under the monitor);
#  - the start-up: DOSBox runs the monitor with a child that ends at once, `runs`
#    times in one session at a fixed speed (cycles=fixed, so that emulated time is
#    a count of instructions), for the one-rule profile, [mirvex.default] and
#    [mirvex.all]; the difference to the child alone, per run, is the monitor's
#    start and end.
# Usage: bench/profile_bench.sh [build directory] [runs] [cycles]   (defaults: build, 20, 10000)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
runs=${2:-20}
cycles=${3:-10000}
dos=$build/dos
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-profile-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$dos/MIRVEX.EXE" "$dos/RUNNER.EXE" "$dos/TCHILD.EXE" "$work/"
minimal='[mirvex.default]\r\n21=r\r\n[r]\r\nFF="never"\r\n'
setups=$(sed -n 's/^\[mirvex\.\([^]]*\)\].*/\1/p' "$top/profiles/MIRVEX.INI")

session() {  # batch file, cycles[, umb=true|false]; prints the seconds it took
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
    local start end
    start=$(date +%s.%N)
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf -noconsole \
        -c "mount c \"$work\"" -c "c:" -c "call $1" -c "exit" > dosbox.log 2>&1)
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# One run of RUNNER.EXE in its own directory, added to a batch file.
run_in() {  # batch file, directory, program, tail, profile ("shipped", printf text or none)
    mkdir -p "$work/$2"
    printf '%s\r\n%s\r\n' "$3" "$4" > "$work/$2/CMD.TXT"
    if [ "$5" = shipped ]; then cp "$top/profiles/MIRVEX.INI" "$work/$2/MIRVEX.INI"; elif [ -n "$5" ]; then printf '%b' "$5" > "$work/$2/MIRVEX.INI"; fi
    printf 'cd \\%s\r\n\\RUNNER.EXE\r\ncd \\\r\n' "$2" >> "$work/$1"
}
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
    session MEM.BAT max "$umb" > /dev/null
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

# Start-up: four sessions of `runs` runs each.
timed() {  # directory, program, tail, profile
    printf '@echo off\r\n' > "$work/$1.BAT"
    for _ in $(seq "$runs"); do run_in "$1.BAT" "$1" "$2" "$3" "$4"; done
    session "$1.BAT" "fixed $cycles"
}
t0=$(timed T0 '\TCHILD.EXE' ' exit 0' '')
t1=$(timed T1 '\MIRVEX.EXE' ' LOG.TXT \TCHILD.EXE exit 0' "$minimal")
t2=$(timed T2 '\MIRVEX.EXE' ' LOG.TXT \TCHILD.EXE exit 0' shipped)
t3=$(timed T3 '\MIRVEX.EXE' ' -all LOG.TXT \TCHILD.EXE exit 0' shipped)
per_run() { awk -v t="$1" -v b="$t0" -v n="$runs" 'BEGIN { printf "%.0f ms", (t - b) * 1000 / n }'; }
echo "start and end of the monitor per run (cycles=fixed $cycles, $runs runs; session of the child alone: $t0 s):"
echo "  1 interrupt and 1 rule: $(per_run "$t1")"
echo "  [mirvex.default]:       $(per_run "$t2")"
echo "  [mirvex.all]:           $(per_run "$t3")"
