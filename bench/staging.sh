#!/bin/sh
# Stages a 1 GiB file (copy while hashing) and, in the same round, hashes the
# same file alone with "openssl dgst -sha256", the peer: staging should take
# at most 1.3 times as long. Both sides start with the source in the page
# cache; the staged copy is deleted between rounds. Prints every round, then
# min / median / max of each side and of the ratio.
#
# usage: bench/staging.sh [build folder] [rounds]   (default: build, 5)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_setup bench_StagingBench "${1:-"$here/../build"}"
rounds=${2:-5}
mkdir -m 700 "$work/outbox"
sync

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'; }
summary() { sort -n | awk '{ a[NR] = $1 } END { printf "min %.3f  median %.3f  max %.3f", a[1], (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[NR] }'; }

round=1
while [ "$round" -le "$rounds" ]; do
    start=$(date +%s%N)
    "$bench" "$work/source.bin" "$work/outbox" > "$work/staging.out"
    end=$(date +%s%N)
    staging=$(seconds "$start" "$end")
    staged=$(sed -n 's/^sha256 //p' "$work/staging.out")
    sync

    start=$(date +%s%N)
    hashed=$(openssl dgst -sha256 -r "$work/source.bin" | cut -d' ' -f1)
    end=$(date +%s%N)
    hash=$(seconds "$start" "$end")

    if [ "$staged" != "$hashed" ]; then
        echo "digests differ: $staged vs $hashed" >&2
        exit 1
    fi
    echo "$staging" >> "$work/staging.times"
    echo "$hash" >> "$work/hash.times"
    awk -v a="$staging" -v b="$hash" 'BEGIN { printf "%.3f\n", a / b }' >> "$work/ratio.times"
    echo "round $round: staging $staging s ($(sed -n 's/.*(\(.*MiB\/s\)), \(peak.*\)/\1, \2/p' "$work/staging.out")), openssl dgst -sha256 $hash s, ratio $(tail -n1 "$work/ratio.times")"
    round=$((round + 1))
done
echo "staging (s):           $(summary < "$work/staging.times")"
echo "openssl dgst (s):      $(summary < "$work/hash.times")"
echo "staging / hash alone:  $(summary < "$work/ratio.times")"
echo "digest $staged"
