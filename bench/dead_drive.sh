#!/usr/bin/env bash
# The child's speed when the log drive dies, against a working one. Run on demand.
#
# FAULTCHD.EXE makes N logged calls of INT 66h and prints the BIOS ticks they took
# ("timed N"), then how many critical errors its played drive raised: each is one
# try at the log file that the monitor made (an open, or a write to the file it keeps
# open: the played drive is "gone", failing both). With cycles=fixed 20000 the ticks
# count emulated instructions (1 098 500 a tick), so the figures repeat from one run
# to the next. DOSBox's own failed open costs next to nothing; the drive mode
# "slow-gone" makes each failed open wait 4 ticks (0.22 s) first, what a real
# kernel's retries on a floppy that has been taken out cost.
#
# Usage: bench/dead_drive.sh [build directory] [calls]   (default: build, 60000)
# Environment: MIRVEX_EXE (another MIRVEX.EXE as well, such as an older build, run
# with BEFORE_CALLS calls, default 200: without a back-off every message tries).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
calls=${2:-60000}
before_calls=${BEFORE_CALLS:-200}
dos=$build/dos
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-dead.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$dos/MIRVEX.EXE" "$dos/RUNNER.EXE" "$dos/FAULTCHD.EXE" "$work/"
[ -n "${MIRVEX_EXE:-}" ] && cp "$MIRVEX_EXE" "$work/BEFORE.EXE"
printf '[mirvex.default]\r\n66=sink\r\n[sink]\r\n01="f %%u\\n",bx\r\n' > "$work/MIRVEX.INI"
printf '@echo off\r\n' > "$work/RUN.BAT"
scenario() {  # name program tail
    mkdir -p "$work/$1"
    cp "$work/MIRVEX.INI" "$work/$1/"
    printf '%s\r\n%s\r\n' "$2" "$3" > "$work/$1/CMD.TXT"
    printf 'cd \\%s\r\n\\RUNNER.EXE\r\ncd \\\r\n' "$1" >> "$work/RUN.BAT"
}
child=' LOG.TXT \FAULTCHD.EXE'
scenario ALONE '\FAULTCHD.EXE' " timed $calls"
scenario WORKING '\MIRVEX.EXE' "$child timed $calls"
scenario DEAD '\MIRVEX.EXE' "$child drive gone timed $calls drive fine"
scenario SLOW '\MIRVEX.EXE' "$child drive slow-gone timed $calls drive fine"
if [ -n "${MIRVEX_EXE:-}" ]; then
    scenario BWORKING '\BEFORE.EXE' "$child timed $before_calls"
    scenario BSLOW '\BEFORE.EXE' "$child drive slow-gone timed $before_calls drive fine"
    scenario AWORKING '\MIRVEX.EXE' "$child timed $before_calls"
    scenario ASLOW '\MIRVEX.EXE' "$child drive slow-gone timed $before_calls drive fine"
fi
printf '[cpu]\ncore=normal\ncycles=fixed 20000\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n' \
    > "$work/dosbox.conf"
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf -noconsole \
    -c "mount c \"$work\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)

ticks() { tr -d '\r' < "$work/$1/OUT.TXT" | sed -n 's/^[0-9]* calls: \([0-9]*\) ticks$/\1/p'; }
tries() { tr -d '\r' < "$work/$1/OUT.TXT" | sed -n 's/^critical errors \([0-9]*\),.*/\1/p'; }
lines() { tr -d '\r' < "$work/$1/LOG.TXT" 2>/dev/null | wc -l; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f\n", a / b }'; }
row() {  # label scenario working-scenario
    printf '  %-44s %5s ticks  %5.2f s  x%s  tries that failed: %s\n' "$1" "$(ticks "$2")" \
        "$(awk -v t="$(ticks "$2")" 'BEGIN { print t / 18.2 }')" "$(ratio "$(ticks "$2")" "$(ticks "$3")")" "${4:-$(tries "$2")}"
}
echo "$calls logged calls (cycles=fixed 20000), the time against a working log drive:"
row "the child alone" ALONE WORKING "-"
row "monitored, log drive working" WORKING WORKING "0"
row "monitored, log drive dead (quick failures)" DEAD WORKING
row "monitored, log drive dead, 4 ticks a failure" SLOW WORKING
echo "  log lines: working $(lines WORKING), dead $(lines DEAD) (the overflow notice: held messages lost)"
if [ -n "${MIRVEX_EXE:-}" ]; then
    echo "$before_calls logged calls, $MIRVEX_EXE against this build:"
    row "before: log drive working" BWORKING BWORKING "0"
    row "before: log drive dead, 4 ticks a failure" BSLOW BWORKING
    row "now: log drive working" AWORKING AWORKING "0"
    row "now: log drive dead, 4 ticks a failure" ASLOW AWORKING
fi
