#!/bin/sh
# Stages a 1 GiB file (copy while hashing) and, in the same run, copies the
# same file with cp and hashes the copy with sha256sum. Both sides start with
# the source in the page cache; each is run three times.
#
# usage: bench/staging.sh [build folder]   (default: build)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_setup bench_StagingBench "${1:-"$here/../build"}"
mkdir -m 700 "$work/outbox"
sync

peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
elapsed() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1"; }

for round in 1 2 3; do
    /usr/bin/time -v -o "$work/staging.time" "$bench" "$work/source.bin" "$work/outbox" > "$work/staging.out"
    staged=$(sed -n 's/^sha256 //p' "$work/staging.out")
    sync

    /usr/bin/time -v -o "$work/pair.time" sh -c 'cp "$1" "$2" && sha256sum "$2"' sh "$work/source.bin" "$work/copy.bin" > "$work/pair.out"
    copied=$(cut -d' ' -f1 "$work/pair.out")
    rm -f "$work/copy.bin"
    sync

    if [ "$staged" != "$copied" ]; then
        echo "digests differ: $staged vs $copied" >&2
        exit 1
    fi
    echo "round $round: staging $(elapsed "$work/staging.time") (peak $(peak "$work/staging.time") KiB)," \
         "cp + sha256sum $(elapsed "$work/pair.time") (peak $(peak "$work/pair.time") KiB)"
    sed -n 's/^staged /  staging: staged /p' "$work/staging.out"
done
echo "digest $staged"
