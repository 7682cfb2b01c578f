#!/usr/bin/env python3
"""Sums the instruction histogram (PROF.BIN) of bench/startup_profile.sh by function:
each 4-byte bucket of code offsets goes to the symbol of the ELF file that holds it."""
import bisect
import collections
import struct
import subprocess
import sys


def main():
    elf, histogram, shown = sys.argv[1], sys.argv[2], int(sys.argv[3])
    counts = struct.unpack('<16384I', open(histogram, 'rb').read())
    symbols = []
    listing = subprocess.run(['nm', '-C', '-n', elf], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in 'tTwW':
            symbols.append((int(parts[0], 16), parts[2]))
    starts = [address for address, _ in symbols]
    per_function = collections.Counter()
    for bucket, count in enumerate(counts):
        if count:
            k = bisect.bisect_right(starts, bucket * 4) - 1
            per_function[symbols[k][1] if k >= 0 else '?'] += count
    total = sum(per_function.values())
    print(f'instructions counted: {total}')
    for name, count in per_function.most_common(shown):
        print(f'{count:9d} {100 * count / total:5.1f}%  {name[:100]}')


main()
