#!/usr/bin/env bash
# The cost of a logged message against its floor, under a real DOS kernel and in
# DOSBox, side by side in one run. Run on demand.
#
# FreeDOS 1.2 in QEMU (../shared/tools/fdos-run, the boot files in FDOS_FILES):
#   - 4 000 one-line messages of a one-rule profile against the floor, the same
#     4 000 lines written by a program to a file it keeps open (BENCHC `kept`, one
#     DOS write a line);
#   - the cost per message over 12 000 messages against that over 4 000: a cost
#     that grows with the log shows here;
#   - FreeDOS's SORT /R of a 268 KB text under the shipped profile's default setup
#     against SORT alone (BENCHC `clock` before and after each run in the batch).
# DOSBox at cycles=fixed 20000 (one BIOS tick is 1 098 500 emulated instructions):
#   - the same SORT /R, alone and under the default setup;
#   - the emulated instructions the monitor adds to a call logged by the shipped
#     profile's write rule with a 17-character text, with its result on the line,
#     and a folded repeat of it (the same loop without the monitor subtracted).
#
# SORT.EXE is FreeDOS's (SORT_EXE names it; by default it is taken at run time from
# FDOS/BIN of the git directory SHAREWARE_GIT); its rows are left out without it, and
# the FreeDOS rows without the boot files or qemu.
#
# Usage: bench/log_floor.sh [build directory]
# Environment: MIRVEX_EXE (another MIRVEX.EXE to measure), LOG_WAY (keep or reopen:
# the [mirvex] log= line of every profile), CALLS_WRITE
# (default 60000) and CALLS_FOLD (default 200000) for the DOSBox counts.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
dos=$build/dos
monitor=${MIRVEX_EXE:-$dos/MIRVEX.EXE}
write_calls=${CALLS_WRITE:-60000}
fold_calls=${CALLS_FOLD:-200000}
fdos_run=${MIRVEX_FDOS_RUN:-$top/../shared/tools/fdos-run}
export FDOS_FILES=${FDOS_FILES:-$top/../shared/tools/fdos}
shareware=${SHAREWARE_GIT:-/work/.mirror/flynnsbit+DOS_Shareware_MyMenu/repo}
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-floor.XXXXXX")
trap 'rm -rf "$work"' EXIT

sort_exe=$work/SORT.EXE
if [ -n "${SORT_EXE:-}" ]; then
    cp "$SORT_EXE" "$sort_exe"
else
    git --git-dir="$shareware" show HEAD:FDOS/BIN/SORT.EXE > "$sort_exe" 2> /dev/null || rm -f "$sort_exe"
fi
have_sort() { [ -s "$sort_exe" ]; }
have_fdos() { [ -x "$fdos_run" ] && [ -f "$FDOS_FILES/KERNEL.SYS" ]; }

# 268 KB of lines of pseudo-random words, the same in every run.
awk 'BEGIN { srand(26); size = 0
    while (size < 274000) { line = ""; words = 3 + int(rand() * 6)
        for (w = 0; w < words; ++w) { len = 2 + int(rand() * 7); word = ""
            for (c = 0; c < len; ++c) word = word sprintf("%c", 97 + int(rand() * 26))
            line = line (w ? " " : "") word }
        printf "%s\r\n", line; size += length(line) + 2 } }' > "$work/BIG.TXT"

any='????????????????'
one_rule="$any=\"int %X ax=%04X\\n\",intno,ax"
write_rule="$any=\"21 40 write h=%u n=%u \\\"%.*s\\\"\\n\",bx,cx,cx,dsdx"
write_result='??=" = n=%u\n",ax'
options() {  # [mirvex] lines: fold=on when asked ($1), LOG_WAY's log= line
    { [ -n "$1" ] || [ -n "${LOG_WAY:-}" ]; } || return 0
    printf '[mirvex]\r\n'
    [ -z "$1" ] || printf 'fold=on\r\n'
    [ -z "${LOG_WAY:-}" ] || printf 'log=%s\r\n' "$LOG_WAY"
}
profile() {  # directory rule lines... -> a profile watching INT 66h with them
    { options "${fold:-}"; printf '[mirvex.default]\r\n66=r\r\n[r]\r\n'; printf '%s\r\n' "${@:2}"; } \
        > "$1/MIRVEX.INI"
}
folded_profile() {  # the same with [mirvex] fold=on
    fold=on profile "$@"
}
shipped_profile() {  # directory: the shipped profile, its log= line LOG_WAY's
    sed "s/^log=[a-z]*/log=${LOG_WAY:-keep}/; s/\r*\$/\r/" "$top/profiles/MIRVEX.INI" > "$1/MIRVEX.INI"
}

session() {  # name: a directory with the programs and an empty batch
    mkdir -p "$work/$1"
    cp "$monitor" "$work/$1/MIRVEX.EXE"
    cp "$dos/BENCHC.EXE" "$work/BIG.TXT" "$work/$1/"
    have_sort && cp "$sort_exe" "$work/$1/"
    printf '@echo off\r\n' > "$work/$1/RUN.BAT"
}
line() {  # session batch line
    printf '%s\r\n' "$2" >> "$work/$1/RUN.BAT"
}
scenario() {  # session directory command: run in a directory of its own, output in OUT.TXT
    mkdir -p "$work/$1/$2"
    line "$1" "cd \\$2"
    line "$1" "$3 > OUT.TXT"
    line "$1" 'cd \'
}
sort_runs() {  # session: SORT /R alone and under the shipped profile, timed by BENCHC clock
    have_sort || return 0
    mkdir -p "$work/$1/SORTRUN"
    shipped_profile "$work/$1/SORTRUN"
    line "$1" 'cd \SORTRUN'
    line "$1" '\BENCHC.EXE 0 clock > T0.TXT'
    line "$1" '\SORT.EXE /R < \BIG.TXT > ALONE.TXT'
    line "$1" '\BENCHC.EXE 0 clock > T1.TXT'
    line "$1" '\MIRVEX.EXE LOG.TXT \SORT.EXE /R < \BIG.TXT > MON.TXT'
    line "$1" '\BENCHC.EXE 0 clock > T2.TXT'
    line "$1" 'cd \'
}
figure() { tr -d '\r' < "$work/$1" | head -n 1; }
# Ticks from one clock reading to the next, across midnight's reset (1 573 040 a day).
between() { awk -v a="$(figure "$1")" -v b="$(figure "$2")" 'BEGIN { print (b - a + 1573040) % 1573040 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) print "n/a"; else printf "%.2f", a / b }'; }
per_call() {  # monitored bare calls: instructions per call at cycles=fixed 20000
    awk -v m="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (m - b) * 1098500 / n }'
}

if have_fdos; then
    session FDOS
    scenario FDOS FLOOR4 '\BENCHC.EXE 4000 kept'
    for n in 4000 12000; do
        mkdir -p "$work/FDOS/LOG$n"
        profile "$work/FDOS/LOG$n" "$one_rule"
        scenario FDOS "LOG$n" "\\MIRVEX.EXE LOG.TXT \\BENCHC.EXE $n int"
    done
    sort_runs FDOS
    DOSRUN_TIMEOUT=${DOSRUN_TIMEOUT:-1200} "$fdos_run" "$work/FDOS" > "$work/fdos.log" 2>&1 ||
        { echo "fdos-run failed:" >&2; cat "$work/fdos.log" >&2; exit 1; }
fi

session BOX
scenario BOX BAREPATH "\\BENCHC.EXE $write_calls path"
scenario BOX BAREFOLD "\\BENCHC.EXE $fold_calls path"
mkdir -p "$work/BOX/WRITE" "$work/BOX/WRITER" "$work/BOX/FOLDW"
profile "$work/BOX/WRITE" "$write_rule"
profile "$work/BOX/WRITER" "$write_rule" '[r.result]' "$write_result"
folded_profile "$work/BOX/FOLDW" "$write_rule"
scenario BOX WRITE "\\MIRVEX.EXE LOG.TXT \\BENCHC.EXE $write_calls path"
scenario BOX WRITER "\\MIRVEX.EXE LOG.TXT \\BENCHC.EXE $write_calls path"
scenario BOX FOLDW "\\MIRVEX.EXE LOG.TXT \\BENCHC.EXE $fold_calls path"
sort_runs BOX
printf '[cpu]\ncore=normal\ncycles=fixed 20000\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n' \
    > "$work/BOX/dosbox.conf"
(cd "$work/BOX" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf -noconsole \
    -c "mount c \"$work/BOX\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)

lines() { tr -d '\r' < "$work/$1" | wc -l; }
sort_row() {  # session label: SORT monitored against alone, and their outputs compared
    local alone mon
    alone=$(between "$1/SORTRUN/T0.TXT" "$1/SORTRUN/T1.TXT") mon=$(between "$1/SORTRUN/T1.TXT" "$1/SORTRUN/T2.TXT")
    printf '%-62s %10s %10s %8s\n' "$2: SORT /R of 268 KB, default setup / alone (ticks)" "$mon" "$alone" \
        "$(ratio "$mon" "$alone")x"
    cmp -s "$work/$1/SORTRUN/ALONE.TXT" "$work/$1/SORTRUN/MON.TXT" || echo "  (SORT's output differs under the monitor)"
}
echo "MIRVEX.EXE: $monitor${LOG_WAY:+, log=$LOG_WAY}"
printf '%-62s %10s %10s %8s\n' "work" "monitored" "floor" "ratio"
if have_fdos; then
    f4=$(figure FDOS/FLOOR4/OUT.TXT) m4=$(figure FDOS/LOG4000/OUT.TXT) m12=$(figure FDOS/LOG12000/OUT.TXT)
    printf '%-62s %10s %10s %8s\n' "FreeDOS: 4 000 messages, one rule / kept file (ticks)" "$m4" "$f4" "$(ratio "$m4" "$f4")x"
    printf '%-62s %10s %10s %8s\n' "FreeDOS: per message over 12 000 / over 4 000 (ticks)" "$m12" "$((m4 * 3))" \
        "$(ratio "$m12" "$((m4 * 3))")x"
    [ "$(lines FDOS/LOG4000/LOG.TXT)" -eq 4000 ] && [ "$(lines FDOS/LOG12000/LOG.TXT)" -eq 12000 ] ||
        echo "  (a FreeDOS log misses lines)"
    if have_sort; then
        sort_row FDOS "FreeDOS"
    fi
else
    echo "FreeDOS rows left out: no $fdos_run or no boot files in $FDOS_FILES"
fi
if have_sort; then
    sort_row BOX "DOSBox fixed"
else
    echo "SORT rows left out: no SORT.EXE (SORT_EXE, or FDOS/BIN/SORT.EXE in $shareware)"
fi
bare=$(figure BOX/BAREPATH/OUT.TXT) barefold=$(figure BOX/BAREFOLD/OUT.TXT)
echo "DOSBox fixed: emulated instructions the monitor adds to a call ($(head -n 1 "$work/BOX/WRITER/LOG.TXT" | tr -d '\r')):"
printf '  %-60s %10s\n' "write line, 17-character text ($write_calls calls)" \
    "$(per_call "$(figure BOX/WRITE/OUT.TXT)" "$bare" "$write_calls")"
printf '  %-60s %10s\n' "the same with its result" "$(per_call "$(figure BOX/WRITER/OUT.TXT)" "$bare" "$write_calls")"
printf '  %-60s %10s\n' "its folded repeat ($fold_calls calls)" \
    "$(per_call "$(figure BOX/FOLDW/OUT.TXT)" "$barefold" "$fold_calls")"
[ "$(lines BOX/WRITE/LOG.TXT)" -eq "$write_calls" ] && [ "$(lines BOX/FOLDW/LOG.TXT)" -eq 2 ] ||
    echo "  (a DOSBox log misses lines)"
