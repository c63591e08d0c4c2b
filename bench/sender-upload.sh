#!/bin/sh
# Stages a 1 GiB file into an outbox and sends it through the computer
# sender and the live transport to the fake computer (served by a child
# process), then, in the same round, sends the same file with "curl -T" to a
# fresh slot of the same fake. Reports each round's send time, the sending
# process's peak memory growth during the send and curl's time, then min /
# median / max of each and of the throughput ratio (goal: at least 0.95, and
# growth under 16 MiB). The status must be "received".
#
# usage: bench/sender-upload.sh [build folder] [rounds]   (default: build, 5)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_setup bench_SenderUploadBench "${1:-"$here/../build"}"
rounds=${2:-5}
mkdir -m 700 "$work/outbox"
expected=$(sha256sum "$work/source.bin" | cut -d' ' -f1)

"$bench" "$work/source.bin" "$work/outbox" "$rounds" > "$work/rounds.out"
grep -v '^sha256 ' "$work/rounds.out"
for sent in $(sed -n 's/^sha256 //p' "$work/rounds.out"); do
    if [ "$sent" != "$expected" ]; then
        echo "digests differ: $sent vs $expected" >&2
        exit 1
    fi
done

summary() { sort -n | awk '{ a[NR] = $1 } END { printf "min %s  median %s  max %s", a[1], (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[NR] }'; }
echo "send (s):             $(sed -n 's/^round [0-9]*: send \([0-9.]*\) s.*/\1/p' "$work/rounds.out" | summary)"
echo "curl -T (s):          $(sed -n 's/.*| curl -T \([0-9.]*\) s.*/\1/p' "$work/rounds.out" | summary)"
echo "throughput ratio:     $(sed -n 's/.*throughput ratio \([0-9.]*\)$/\1/p' "$work/rounds.out" | summary)"
echo "memory growth (KiB):  $(sed -n 's/.*, growth \(-*[0-9]*\) KiB.*/\1/p' "$work/rounds.out" | summary)"
echo "digest $expected"
