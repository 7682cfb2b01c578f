#!/usr/bin/env bash
# The monitor's own work per intercepted call, counted in emulated instructions, and
# a logged message in real time against the child's own file writes. Run on demand.
#
# With cycles=fixed 20000 (and the normal core, one cycle per instruction) DOSBox
# runs 20 000 instructions per emulated millisecond, so one BIOS tick (0040:006Ch)
# is 20 000 x 54.925 = 1 098 500 instructions. BENCHC reads the tick count, makes N
# calls of the hooked INT 66h and prints the difference; the same loop without the
# monitor gives the loop's own cost, which is subtracted. DOSBox's DOS services are
# native code, so what is left is the monitor's own work. The real-time ratio comes
# from cycles=max: the logged runs against the child's own open, append and close of
# the same line, over three rounds in which the two take turns to go first.
#
# Usage: bench/dos_speed.sh [build directory] [phases]
#   phases   also print the cost of shortened paths, phase by phase
# Environment: MIRVEX_EXE (another MIRVEX.EXE to measure, such as an older build),
# CALLS_FREE (default 200000, calls that fit no rule and other cheap
# paths), CALLS_LOGGED (default 20000), CALLS_REAL (default 100000, real time; 0
# leaves the real-time runs out).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
phases=${2:-}
free_calls=${CALLS_FREE:-200000}
logged_calls=${CALLS_LOGGED:-20000}
real_calls=${CALLS_REAL:-100000}
dos=$build/dos
monitor=${MIRVEX_EXE:-$dos/MIRVEX.EXE}
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

section() {  # rule lines, one per argument -> a profile watching INT 66h with them
    printf '%s[mirvex.default]\r\n66=r\r\n[r]\r\n' "${options:-}"
    printf '%s\r\n' "$@"
}
folded() {  # the same with [mirvex] fold=on: the calls' equal messages are folded
    options=$'[mirvex]\r\nfold=on\r\n' "$@"
}
any='????????????????'
five='"call %04X %04X %04X from %04X:%04X %s\n",ax,bx,cx,cs,ip,dsdx'
# An open as the shipped profile logs it, and its result on the same line (BENCHC's
# INT 66h is a bare IRET, so the "handle" is the AX it was called with).
open_rule="$any=\"21 3D00 open \\\"%s\\\" read\\n\",dsdx"
open_result='??=" = h=%u\n",ax'
# The message of the real-time comparison, also counted at fixed cycles.
real_time_rule="$any=\"int %X ax=%04X\\n\",intno,ax"

scenario() {  # session name (8.3: at most 8 characters) program tail [rule lines]
    mkdir -p "$work/$1/$2"
    printf '%s\r\n%s\r\n' "$3" "$4" > "$work/$1/$2/CMD.TXT"
    [ $# -gt 4 ] && section "${@:5}" > "$work/$1/$2/MIRVEX.INI"
    printf 'cd \\%s\r\n\\RUNNER.EXE\r\ncd \\\r\n' "$2" >> "$work/$1/RUN.BAT"
}
monitored() {  # session name calls mode rule lines...
    scenario "$1" "$2" '\MIRVEX.EXE' " LOG.TXT \\BENCHC.EXE $3 $4" "${@:5}"
}
bare() {  # session name calls mode
    scenario "$1" "$2" '\BENCHC.EXE' " $3 $4"
}

session() {  # name core cycles
    mkdir -p "$work/$1"
    cp "$monitor" "$work/$1/MIRVEX.EXE"
    cp "$dos/RUNNER.EXE" "$dos/BENCHC.EXE" "$dos/PHASEC.EXE" "$work/$1/"
    printf '@echo off\r\n' > "$work/$1/RUN.BAT"
    printf '[cpu]\ncore=%s\ncycles=%s\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n' \
        "$2" "$3" > "$work/$1/dosbox.conf"
}
run_session() {
    (cd "$work/$1" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf \
        -noconsole -c "mount c \"$work/$1\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)
}
ticks() { tr -d '\r' < "$work/$1/$2/OUT.TXT" | head -n 1; }
# Instructions per call: (monitored ticks - bare ticks) x 1 098 500 / calls.
per_call() {  # session monitored bare calls
    awk -v m="$(ticks "$1" "$2")" -v b="$(ticks "$1" "$3")" -v n="$4" \
        'BEGIN { printf "%6.0f", (m - b) * 1098500 / n }'
}

session FIXED normal 'fixed 20000'
bare FIXED BAREINT "$free_calls" int
bare FIXED BAREPATH "$logged_calls" path
monitored FIXED NOMATCH "$free_calls" int 'FF="never"'
# The same beside a result section that no AH of the loop fits either.
monitored FIXED NOMATCHR "$free_calls" int 'FF="never"' '[r.result]' 'FE=" = never"'
monitored FIXED OPEN "$logged_calls" path "$open_rule"
monitored FIXED RESULT "$logged_calls" path "$open_rule" '[r.result]' "$open_result"
# The same with every mark of a message on: the program's name and the time in
# front, the call's duration at the end.
marked() {  # session name [mirvex] options...: the open with its result, those options on
    options="[mirvex]"$'\r\n'"$(printf '%s\r\n' "${@:3}")" monitored "$1" "$2" "$logged_calls" path \
        "$open_rule" '[r.result]' "$open_result"
}
marked FIXED MARKED time=on durations=on program=on
marked FIXED MTIME time=on
marked FIXED MDUR durations=on
marked FIXED MPROG program=on
# The open without its result, with the marks in front (a duration needs a result).
options="[mirvex]"$'\r\n'"time=on"$'\r\n'"program=on"$'\r\n' monitored FIXED MFRONT "$logged_calls" path "$open_rule"
monitored FIXED MESSAGE "$logged_calls" path "$any=\"message 01\\n\""
monitored FIXED FIVE "$logged_calls" path "$any=$five"
# The real-time comparison's two sides, counted: the logged message and the child's own file writes.
monitored FIXED LOGGED "$logged_calls" int "$real_time_rule"
bare FIXED SELF "$logged_calls" file
bare FIXED BARELOOP "$logged_calls" int
# Folding on: every call after the first repeats the message before it.
folded monitored FIXED FOLDMSG "$free_calls" path "$any=\"message 01\\n\""
folded monitored FIXED FOLDFIVE "$free_calls" path "$any=$five"
folded monitored FIXED FOLDLOG "$free_calls" int "$real_time_rule"
bare FIXED BAREPF "$free_calls" path
if [ "$phases" = phases ]; then
    # AH fits, AL does not: the whole interception with a walk of one or of nine rules.
    monitored FIXED WALK1 "$free_calls" path '0103="never"'
    monitored FIXED WALK9 "$free_calls" path 0103=\"never\" 0104=\"never\" 0105=\"never\" 0106=\"never\" \
        0107=\"never\" 0108=\"never\" 0109=\"never\" 010A=\"never\" 010B=\"never\"
    # A rule that fits with an empty format: nothing is written, the operands are still evaluated.
    monitored FIXED EMPTY "$free_calls" path "$any=\"\""
    monitored FIXED EMPTY5 "$free_calls" path "$any=\"\",ax,bx,cx,cs,ip,dsdx"
    monitored FIXED ONECHAR "$logged_calls" path "$any=\"x\""
    monitored FIXED PLAIN "$logged_calls" path "$any=\"$(printf 'x%.0s' $(seq 40))\\n\""
    monitored FIXED ONEWORD "$logged_calls" path "$any=\"%04X\",ax"
    monitored FIXED ONETEXT "$logged_calls" path "$any=\"%s\",dsdx"
    # The formatter and the operand evaluation alone, linked into a child.
    scenario FIXED PHNONE '\PHASEC.EXE' " $logged_calls none"
    scenario FIXED PHFORMAT '\PHASEC.EXE' " $logged_calls format"
    scenario FIXED PHOPS '\PHASEC.EXE' " $logged_calls operands"
    # The marks' parts alone: a reading of the clock, one port read (what DOSBox
    # charges for it), the program's name, the time's and the duration's digits.
    for part in CLOCK:clock PORT:port POUT:portout NAME:name TIME:time DURA:duration; do
        scenario FIXED "PH${part%%:*}" '\PHASEC.EXE' " $logged_calls ${part#*:}"
    done
fi
run_session FIXED

if [ "$real_calls" -gt 0 ]; then
    # Three rounds, the two sides taking turns to go first: how far DOSBox has
    # adjusted its cycles to the run before shows in the first run of a round.
    session REAL auto max
    bare REAL BARE "$real_calls" int
    for round in 1 2 3; do
        if [ "$round" -eq 2 ]; then
            bare REAL "SELF$round" "$real_calls" file
            monitored REAL "LOGGED$round" "$real_calls" int "$real_time_rule"
        else
            monitored REAL "LOGGED$round" "$real_calls" int "$real_time_rule"
            bare REAL "SELF$round" "$real_calls" file
        fi
    done
    run_session REAL

    # The same two sides in processor time: the host's user and system time of a
    # DOSBox session that runs only one of them (or an empty loop, subtracted), the
    # least of three. DOSBox runs flat out either way; this leaves out the time it
    # spends waiting while cycles=max adjusts, which moves the tick counts above.
    for side in ZERO LOGGEDCPU SELFCPU; do session "$side" auto max; done
    bare ZERO RUN 0 int
    monitored LOGGEDCPU RUN "$real_calls" int "$real_time_rule"
    bare SELFCPU RUN "$real_calls" file
    for round in 1 2 3; do
        for side in ZERO LOGGEDCPU SELFCPU; do
            rm -f "$work/$side/RUN/BENCH.TXT"
            TIMEFORMAT='%3U %3S'
            { time run_session "$side"; } 2>> "$work/$side/cpu.txt"
        done
    done
fi
least_cpu() { awk 'NR == 1 || $1 + $2 < best { best = $1 + $2 } END { print best }' "$work/$1/cpu.txt"; }

lines() { tr -d '\r' < "$work/$1/$2/LOG.TXT" | wc -l; }
[ "$(lines FIXED MESSAGE)" -eq "$logged_calls" ] && [ "$(lines FIXED FIVE)" -eq "$logged_calls" ] &&
    [ "$(lines FIXED FOLDMSG)" -eq 2 ] && [ "$(lines FIXED FOLDLOG)" -eq 2 ] &&
    { [ "$real_calls" -eq 0 ] || [ "$(lines REAL LOGGED1)" -eq "$real_calls" ]; } || { echo "a log misses lines" >&2; exit 1; }
head -c 120 "$work/FIXED/FIVE/LOG.TXT" | head -n 1 | tr -d '\r' | sed 's/^/five-operand line: /'
[ -f "$work/FIXED/RESULT/LOG.TXT" ] && head -n 1 "$work/FIXED/RESULT/LOG.TXT" | tr -d '\r' | sed 's/^/line with its result: /'

echo "emulated instructions the monitor adds per call (cycles=fixed 20000):"
echo "  call that fits no rule ($free_calls calls):             $(per_call FIXED NOMATCH BAREINT "$free_calls")"
echo "  the same beside result rules no call fits:             $(per_call FIXED NOMATCHR BAREINT "$free_calls")"
echo "  message without operands ($logged_calls calls):          $(per_call FIXED MESSAGE BAREPATH "$logged_calls")"
echo "  open of a 17-character path, without its result:     $(per_call FIXED OPEN BAREPATH "$logged_calls")"
echo "  the same open with its result on the line:           $(per_call FIXED RESULT BAREPATH "$logged_calls")"
echo "  the same with time=on:                              $(per_call FIXED MTIME BAREPATH "$logged_calls")"
echo "  the same with durations=on:                         $(per_call FIXED MDUR BAREPATH "$logged_calls")"
echo "  the same with program=on:                           $(per_call FIXED MPROG BAREPATH "$logged_calls")"
echo "  the same with time=on, durations=on and program=on:  $(per_call FIXED MARKED BAREPATH "$logged_calls")"
echo "  the open without its result, time=on and program=on: $(per_call FIXED MFRONT BAREPATH "$logged_calls")"
echo "  message with five operands ($logged_calls calls):        $(per_call FIXED FIVE BAREPATH "$logged_calls")"
echo "  the real-time run's message, \"int %X ax=%04X\\n\":       $(per_call FIXED LOGGED BARELOOP "$logged_calls")"
echo "  the child's own open, append and close of a line:    $(per_call FIXED SELF BARELOOP "$logged_calls")"
echo "  with [mirvex] fold=on, a repeat of the message before ($free_calls calls):"
echo "    message without operands:                          $(per_call FIXED FOLDMSG BAREPF "$free_calls")"
echo "    message with five operands:                        $(per_call FIXED FOLDFIVE BAREPF "$free_calls")"
echo "    the real-time run's message:                       $(per_call FIXED FOLDLOG BAREINT "$free_calls")"
if [ "$phases" = phases ]; then
    echo "shortened paths ($free_calls calls each, $logged_calls for those that write):"
    echo "  AH fits, no rule fits, walk of 1 rule:          $(per_call FIXED WALK1 BAREPF "$free_calls")"
    echo "  AH fits, no rule fits, walk of 9 rules:         $(per_call FIXED WALK9 BAREPF "$free_calls")"
    echo "  rule fits, empty format, no operands:           $(per_call FIXED EMPTY BAREPF "$free_calls")"
    echo "  rule fits, empty format, the five operands:     $(per_call FIXED EMPTY5 BAREPF "$free_calls")"
    echo "  rule fits, one character written:               $(per_call FIXED ONECHAR BAREPATH "$logged_calls")"
    echo "  rule fits, 40 characters and a line feed:       $(per_call FIXED PLAIN BAREPATH "$logged_calls")"
    echo "  rule fits, \"%04X\" of ax:                      $(per_call FIXED ONEWORD BAREPATH "$logged_calls")"
    echo "  rule fits, \"%s\" of dsdx (17 characters):       $(per_call FIXED ONETEXT BAREPATH "$logged_calls")"
    echo "  the five-operand message formatted alone:       $(per_call FIXED PHFORMAT PHNONE "$logged_calls")"
    echo "  its six operand texts evaluated alone:          $(per_call FIXED PHOPS PHNONE "$logged_calls")"
    echo "  a reading of the clock alone:                   $(per_call FIXED PHCLOCK PHNONE "$logged_calls")"
    echo "  one port read alone (in al, 21h):               $(per_call FIXED PHPORT PHNONE "$logged_calls")"
    echo "  one port write alone (out 20h, al):             $(per_call FIXED PHPOUT PHNONE "$logged_calls")"
    echo "  the program's name from its memory block alone: $(per_call FIXED PHNAME PHNONE "$logged_calls")"
    echo "  the time's digits alone:                        $(per_call FIXED PHTIME PHNONE "$logged_calls")"
    echo "  the duration's digits alone:                    $(per_call FIXED PHDURA PHNONE "$logged_calls")"
fi
[ "$real_calls" -gt 0 ] && awk -v b="$(ticks REAL BARE)" -v n="$real_calls" \
    -v l1="$(ticks REAL LOGGED1)" -v l2="$(ticks REAL LOGGED2)" -v l3="$(ticks REAL LOGGED3)" \
    -v s1="$(ticks REAL SELF1)" -v s2="$(ticks REAL SELF2)" -v s3="$(ticks REAL SELF3)" 'BEGIN {
    l = l1 + l2 + l3; s = s1 + s2 + s3
    printf "real time (cycles=max, %d calls, three rounds): logged %.2f s, child'"'"'s own open/append/close %.2f s, bare loop %.2f s\n", n, l / 18.2 / 3, s / 18.2 / 3, b / 18.2
    if (s1 == 0 || s2 == 0 || s3 == 0) { print "  ratio: n/a (too fast to time)"; exit }
    printf "  logged message against the child'"'"'s own file writes: %.2f (rounds: %.2f %.2f %.2f)\n", l / s, l1 / s1, l2 / s2, l3 / s3
}'
[ "$real_calls" -gt 0 ] && awk -v z="$(least_cpu ZERO)" -v l="$(least_cpu LOGGEDCPU)" -v s="$(least_cpu SELFCPU)" -v n="$real_calls" 'BEGIN {
    printf "processor time (%d calls, the least of three, an empty session subtracted): logged %.2f s, child'"'"'s own %.2f s\n", n, l - z, s - z
    if (s - z <= 0) print "  ratio: n/a"; else printf "  logged message against the child'"'"'s own file writes: %.2f\n", (l - z) / (s - z)
}'
echo "MIRVEX.EXE: $(stat -c %s "$monitor") bytes"
