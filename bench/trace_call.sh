#!/usr/bin/env bash
# Every instruction that MIRVEX.EXE runs for one intercepted call, function by
# function: TRACEC makes warm-up calls of INT 66h under the monitor, then one with
# the trap flag set, and records CS:IP at each step. The steps in the monitor's
# code are matched with its disassembly: instructions, their bytes and operand- or
# address-size prefixes, and the repeats of string instructions, per function.
# Run on demand.
#
# Usage: bench/trace_call.sh [build directory] [rule line | self] [list]
#   rule line  default: the real-time benchmark's "int %X ax=%04X\n",intno,ax
#   self       BENCHC's own open, append and close of a line instead, in TRACEC
#   list       also print the whole trace, one instruction a line
# Environment: FOLD=on puts [mirvex] fold=on in front of the rule: the traced call
# repeats the warm-up calls' message and is folded. RESULT='??=" = n=%u\n",ax' (any
# result rule) puts a result section after it: the call is passed on with a call and
# its result joined, all of it traced.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
rule=${2:-'????????????????="int %X ax=%04X\n",intno,ax'}
list=${3:-}
dos=$build/dos
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-trace.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$dos/MIRVEX.EXE" "$dos/TRACEC.EXE" "$work/"
options=
[ -n "${FOLD:-}" ] && options="[mirvex]\r\nfold=$FOLD\r\n"
printf "$options"'[mirvex.default]\r\n66=r\r\n[r]\r\n%s\r\n' "$rule" > "$work/MIRVEX.INI"
[ -n "${RESULT:-}" ] && printf '[r.result]\r\n%s\r\n' "$RESULT" >> "$work/MIRVEX.INI"
if [ "$rule" = self ]; then
    printf '@echo off\r\nTRACEC.EXE 20 file > OUT.TXT\r\n' > "$work/RUN.BAT"
    program=$dos/TRACEC.EXE.elf
else
    printf '@echo off\r\nMIRVEX.EXE LOG.TXT TRACEC.EXE 20 path > OUT.TXT\r\n' > "$work/RUN.BAT"
    program=$dos/MIRVEX.EXE.elf
fi
printf '[cpu]\ncore=normal\ncycles=fixed 20000\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n' \
    > "$work/dosbox.conf"
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf dosbox.conf -noconsole \
    -c "mount c \"$work\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)
[ -s "$work/TRACE.TXT" ] || { echo "no trace was written" >&2; exit 1; }
objdump -d -m i8086 "$program" > "$work/code.txt"
python3 - "$work/TRACE.TXT" "$work/code.txt" "$list" <<'PY'
import collections, re, sys
trace = [tuple(int(p, 16) for p in line.strip().split(':')) for line in open(sys.argv[1]) if ':' in line]
code, function = {}, '?'
for line in open(sys.argv[2]):
    m = re.match(r'^([0-9a-f]+) <(.+)>:$', line)
    if m:
        function = m.group(2)
        continue
    m = re.match(r'^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$', line)
    if m:
        raw = m.group(2).split()
        prefixes = 0
        for b in raw:
            if b in ('66', '67'): prefixes += 1
            elif b in ('26', '2e', '36', '3e', '64', '65', 'f2', 'f3'): continue
            else: break
        rep = any(b in ('f2', 'f3') for b in raw[:3])
        code[int(m.group(1), 16)] = (len(raw), prefixes, function, m.group(3).strip(), rep)
segments = collections.Counter(s for s, _ in trace)
monitor = segments.most_common(1)[0][0]
# A string instruction with a repeat prefix traps once for each byte or word it
# moves or compares: the steps after the first at the same place are its repeats,
# which DOSBox runs in a native loop, far cheaper than as many instructions.
per = collections.OrderedDict()
total = [0, 0, 0, 0]
outside = 0
last = None
for segment, ip in trace:
    if segment != monitor or ip not in code:
        outside += 1
        last = None
        if sys.argv[3] == 'list': print(f'  {segment:04X}:{ip:04X}  (outside the monitor)')
        continue
    length, prefixes, function, text, rep = code[ip]
    row = per.setdefault(function, [0, 0, 0, 0])
    repeat = rep and last == ip
    last = ip
    for r in (row, total):
        if repeat:
            r[3] += 1
        else:
            r[0] += 1; r[1] += length; r[2] += prefixes
    if sys.argv[3] == 'list': print(f'  {ip:04X}  {length}  {function[:28]:28}  {text}')
print(f'{"function":44} {"instr":>6} {"bytes":>6} {"prefix":>6} {"repeat":>6}')
for function, (n, b, p, r) in sorted(per.items(), key=lambda kv: -kv[1][0]):
    print(f'{function[:44]:44} {n:6} {b:6} {p:6} {r:6}')
print(f'{"total in the traced code":44} {total[0]:6} {total[1]:6} {total[2]:6} {total[3]:6}')
print(f'steps outside the traced code: {outside}')
PY
