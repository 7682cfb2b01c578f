#!/usr/bin/env bash
# Instructions per logged message in the interception path's C++ code, function by
# function: bench/host_profile/main.cpp with the matcher, the log sink, the formatter and
# the DOS text streams, compiled as 32-bit code with the DOS build's code generation
# flags and counted by callgrind. The counts follow DOSBox's (bench/dos_speed.sh)
# closely; the assembly entry and the DOS calls themselves are not in them. Run on
# demand; needs valgrind and g++-multilib.
#
# Usage: bench/host_profile.sh [message...]   (five, real, plain, one; default all)
# Environment: PROFILE_CALLS (default 1000), PROFILE_LINES (functions shown, default 12).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvex-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT
calls=${PROFILE_CALLS:-1000}
shown=${PROFILE_LINES:-12}
messages=("$@")
[ ${#messages[@]} -gt 0 ] || messages=(five real plain one)

# The DOS build's flags from cmake/dos.cmake, with -m32 for -m16 and nothing that
# only a freestanding DOS link needs.
flags=$(sed -n '/^set(DOS_CXX_FLAGS/,/)$/p' "$top/cmake/dos.cmake" | tr -d '\n' |
    sed -e 's/^set(DOS_CXX_FLAGS//' -e 's/)$//' -e 's/-m16/-m32/' -e 's/-nostdlib//' -e 's/-Werror//' \
        -e "s|-I\${CMAKE_SOURCE_DIR}/src|-I$top/src|")
sources=(src/intercept/formatter.cpp src/intercept/matcher.cpp src/intercept/text_slots.cpp
    src/intercept/text_slot_ring.cpp src/intercept/log_sink.cpp src/platform/dos/dos_streams.cpp
    src/platform/dos/memory_functions.cpp bench/host_profile/main.cpp)
objects=()
for source in "${sources[@]}"; do
    object="$work/$(basename "$source" .cpp).o"
    # shellcheck disable=SC2086
    g++ $flags -g -c "$top/$source" -o "$object"
    objects+=("$object")
done
g++ -m32 -no-pie -o "$work/host_profile" "${objects[@]}"

for message in "${messages[@]}"; do
    valgrind --tool=callgrind --callgrind-out-file="$work/$message.out" "$work/host_profile" "$calls" "$message" \
        > /dev/null 2>&1
    echo "$message: instructions per message, inclusive, by function"
    callgrind_annotate --inclusive=yes "$work/$message.out" 2> /dev/null |
        grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS\|ld-linux\|libc\|below main\| main \[\|:main\|main.cpp:run' |
        awk -v n="$calls" -v top="$top/" -v shown="$shown" '{ v = $1; gsub(",", "", v); line = $0
            sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", line); sub(/ \[.*\]$/, "", line)
            gsub(/\(anonymous namespace\)::/, "", line); sub(top, "", line)
            if (v / n >= 5 && !seen[line]++ && printed++ < shown) printf "  %6.0f  %s\n", v / n, substr(line, 1, 110) }'
done
