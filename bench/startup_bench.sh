#!/usr/bin/env bash
# The monitor's start and end of a run, counted in emulated instructions: in one
# DOSBox session at cycles=fixed N (default 10000) on the normal core, REPEATC runs
# MIRVEX.EXE `runs` times with a child that ends at once (TCHILD exit 0) and prints
# the BIOS ticks the runs took; the same runs of the child alone are subtracted. At
# fixed cycles a tick is 54.925 ms of emulated time, N x 54.925 instructions, so the
# figures are what the start and end take on a machine of N thousand instructions a
# second. Three profiles: the shipped profiles/MIRVEX.INI with -all and with the
# default setup, and a profile of one interrupt and one rule. Run on demand.
#
# Usage: bench/startup_bench.sh [build directory] [runs] [cycles]   (defaults: build, 20, 10000)
# Environment: MIRVEX_EXE (another MIRVEX.EXE to measure, such as an older build),
# MIRVEX_PROFILE (another profile in place of profiles/MIRVEX.INI).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
runs=${2:-20}
cycles=${3:-10000}
dos=$build/dos
monitor=${MIRVEX_EXE:-$dos/MIRVEX.EXE}
shipped=${MIRVEX_PROFILE:-$top/profiles/MIRVEX.INI}
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$monitor" "$work/MIRVEX.EXE"
cp "$dos/REPEATC.EXE" "$dos/TCHILD.EXE" "$work/"
printf '@echo off\r\n' > "$work/RUN.BAT"
case_in() {  # directory, profile file (or empty), program and tail
    mkdir -p "$work/$1"
    [ -n "$2" ] && cp "$2" "$work/$1/MIRVEX.INI"
    printf 'cd \\%s\r\n\\REPEATC.EXE %s %s > OUT.TXT\r\ncd \\\r\n' "$1" "$runs" "$3" >> "$work/RUN.BAT"
}
printf '[mirvex.default]\r\n21=r\r\n[r]\r\nFF="never"\r\n' > "$work/ONE.INI"
case_in BARE '' '\TCHILD.EXE exit 0'
case_in ALL "$shipped" '\MIRVEX.EXE -all LOG.TXT \TCHILD.EXE exit 0'
case_in DEFAULT "$shipped" '\MIRVEX.EXE LOG.TXT \TCHILD.EXE exit 0'
case_in ONE "$work/ONE.INI" '\MIRVEX.EXE LOG.TXT \TCHILD.EXE exit 0'
printf '[cpu]\ncore=normal\ncycles=fixed %s\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n' \
    "$cycles" > "$work/dosbox.conf"
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf -noconsole \
    -c "mount c \"$work\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)

ticks() { tr -d '\r' < "$work/$1/OUT.TXT" | sed -n 1p; }
status() { tr -d '\r' < "$work/$1/OUT.TXT" | sed -n 2p; }
[ "$(status BARE)" = 0 ] || { echo "the child alone did not end with status 0" >&2; exit 1; }
per_run() {  # case -> emulated milliseconds per run, less the child alone
    [ "$(status "$1")" = 0 ] || { echo "failed: last status $(status "$1"), $(tr -d '\r' < "$work/$1/LOG.TXT" 2>/dev/null | head -c 80)"; return; }
    awk -v t="$(ticks "$1")" -v b="$(ticks BARE)" -v n="$runs" 'BEGIN { printf "%.0f ms", (t - b) * 54.925 / n }'
}
echo "start and end of a run (cycles=fixed $cycles, $runs runs each, one tick = $((cycles * 54925 / 1000)) instructions):"
echo "  -all, shipped profile:      $(per_run ALL)"
echo "  default, shipped profile:   $(per_run DEFAULT)"
echo "  one interrupt and one rule: $(per_run ONE)"
echo "  (the child alone: $(ticks BARE) ticks for $runs runs)"
