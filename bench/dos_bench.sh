#!/usr/bin/env bash
# Benchmarks of the real MIRVEX.EXE in DOSBox, run on demand (not part of the tests):
#  - the run time of a child making N calls to a hooked interrupt, as a ratio to the
#    same child without the monitor, for a call that fits no rule and for a call that
#    is logged, and the logged case against the child doing the same open, append and
#    close itself (two runs of each, taking turns to go first; the times are averages);
#  - the conventional memory the monitor keeps while the child runs (largest free block
#    seen by a child, without and with the monitor; DOSBox's default upper memory), with
#    a profile of one rule, one of eight interrupts and 100 rules, and profiles/MIRVEX.INI's
#    [mirvex.all] when that file exists (or the profiles named in MIRVEX_BENCH_PROFILES,
#    words FILE:SETUP); tests/e2e/test_memory.cpp prints the figures without upper
#    memory and with LH;
#  - the size of MIRVEX.EXE.
# Usage: bench/dos_bench.sh [build directory] [calls]   (defaults: build, 100000)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
calls=${2:-100000}
dos=$build/dos
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-bench.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

cp "$dos/MIRVEX.EXE" "$dos/RUNNER.EXE" "$dos/BENCHC.EXE" "$dos/TCHILD.EXE" "$work/"

scenario() {  # name program tail profile
    mkdir -p "$work/$1"
    printf '%s\r\n%s\r\n' "$2" "$3" > "$work/$1/CMD.TXT"
    [ -n "$4" ] && printf '%b' "$4" > "$work/$1/MIRVEX.INI"
    printf 'cd \\%s\r\n\\RUNNER.EXE\r\ncd \\\r\n' "$1" >> "$work/RUN.BAT"
}

printf '@echo off\r\n' > "$work/RUN.BAT"
unmatched='[mirvex.default]\r\n66=r\r\n[r]\r\nFF="never"\r\n'
# The profiles go through printf's %b, which leaves a '%' as it is.
logged='[mirvex.default]\r\n66=r\r\n[r]\r\n????????????????="int %X ax=%04X\\n",intno,ax\r\n'
big='[mirvex.default]\r\n'
for i in 0 1 2 3 4 5 6 7; do big+="6$i=r$i\r\n"; done
for i in 0 1 2 3 4 5 6 7; do
    big+="[r$i]\r\n"
    for j in $(seq 0 12); do
        [ $((i * 13 + j)) -ge 100 ] && break
        big+="$(printf '%02X%02X' $((j + 1)) $i)=\"call %04X %04X from %04X:%04X %s\\\\n\",ax,bx,cs,ip,dsdx\r\n"
    done
done
scenario BARE '\BENCHC.EXE' " $calls int" ''
scenario NOMATCH '\MIRVEX.EXE' " LOG.TXT \\BENCHC.EXE $calls int" "$unmatched"
# The logged run and the child's own file writes take turns to go first, twice each:
# how far DOSBox has adjusted its cycles to the run before shows in the first of a pair.
scenario LOGGED '\MIRVEX.EXE' " LOG.TXT \\BENCHC.EXE $calls int" "$logged"
scenario SELF '\BENCHC.EXE' " $calls file" ''
scenario SELF2 '\BENCHC.EXE' " $calls file" ''
scenario LOGGED2 '\MIRVEX.EXE' " LOG.TXT \\BENCHC.EXE $calls int" "$logged"
scenario MEMBARE '\TCHILD.EXE' " mem" ''
scenario MEMMON '\MIRVEX.EXE' " LOG.TXT \\TCHILD.EXE mem" "$big"
scenario MEMMIN '\MIRVEX.EXE' " LOG.TXT \\TCHILD.EXE mem" "$unmatched"
memory_profiles=${MIRVEX_BENCH_PROFILES:-}
if [ -z "$memory_profiles" ] && [ -f "$top/profiles/MIRVEX.INI" ]; then memory_profiles="$top/profiles/MIRVEX.INI:all"; fi
extra=0
for entry in $memory_profiles; do
    extra=$((extra + 1))
    mkdir -p "$work/MEMX$extra"
    cp "${entry%%:*}" "$work/MEMX$extra/MIRVEX.INI"
    printf '%s\r\n%s\r\n' '\MIRVEX.EXE' " -${entry##*:} LOG.TXT \\TCHILD.EXE mem" > "$work/MEMX$extra/CMD.TXT"
    printf 'cd \\%s\r\n\\RUNNER.EXE\r\ncd \\\r\n' "MEMX$extra" >> "$work/RUN.BAT"
done
cat > "$work/dosbox.conf" <<'CONF'
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
CONF
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf dosbox.conf -noconsole \
    -c "mount c \"$work\"" -c "c:" -c "call RUN.BAT" -c "exit" > dosbox.log 2>&1)

figure() { tr -d '\r' < "$work/$1/OUT.TXT" | head -n 1; }
bare=$(figure BARE); nomatch=$(figure NOMATCH)
logged_ticks=$(($(figure LOGGED) + $(figure LOGGED2))); self=$(($(figure SELF) + $(figure SELF2)))
ratio() {  # a b [decimals, default 1]
    awk -v a="$1" -v b="$2" -v d="${3:-1}" 'BEGIN { if (b == 0) print "n/a (too fast to time)"; else printf "%.*f\n", d, a / b }'
}
seconds() { awk -v t="$1" 'BEGIN { printf "%.2f s", t / 18.2 }'; }
echo "calls to a hooked INT 66h: $calls"
echo "  without the monitor:             $(seconds "$bare")"
echo "  monitored, fits no rule:         $(seconds "$nomatch")   ratio $(ratio "$nomatch" "$bare")"
echo "  monitored, every call logged:    $(seconds $((logged_ticks / 2)))   ratio $(ratio "$logged_ticks" $((2 * bare)))"
echo "  child's own open/append/close:   $(seconds $((self / 2)))   logged / own file writes: $(ratio "$logged_ticks" "$self" 2)"
echo "  log lines written: $(tr -d '\r' < "$work/LOGGED/LOG.TXT" | wc -l)"
free_bare=$(figure MEMBARE); free_monitored=$(figure MEMMON); free_minimal=$(figure MEMMIN)
echo "largest free block for a child: $free_bare bytes alone"
echo "  under the monitor, profile of 8 interrupts and 100 rules: $free_monitored bytes (the monitor keeps $((free_bare - free_monitored)))"
echo "  under the monitor, profile of 1 interrupt and 1 rule:     $free_minimal bytes (the monitor keeps $((free_bare - free_minimal)))"
for i in $(seq 1 $extra); do
    entry=$(echo $memory_profiles | cut -d' ' -f"$i")
    free_extra=$(figure "MEMX$i")
    echo "  under the monitor, $entry: $free_extra bytes (the monitor keeps $((free_bare - free_extra)))"
done
echo "MIRVEX.EXE: $(stat -c %s "$dos/MIRVEX.EXE") bytes"
