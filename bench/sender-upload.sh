#!/bin/sh
# Stages a 1 GiB file into an outbox and sends it through the computer
# sender and the live transport to the fake computer (served by a child
# process), twice. Reports the send's time and the sending process's peak
# memory growth during the send; the status must be "received".
#
# usage: bench/sender-upload.sh [build folder]   (default: build)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_setup bench_SenderUploadBench "${1:-"$here/../build"}"
mkdir -m 700 "$work/outbox"
expected=$(sha256sum "$work/source.bin" | cut -d' ' -f1)

for round in 1 2; do
    "$bench" "$work/source.bin" "$work/outbox" > "$work/round.out"
    sed "s/^/round $round: /" "$work/round.out" | grep -v sha256
    sent=$(sed -n 's/^sha256 //p' "$work/round.out")
    if [ "$sent" != "$expected" ]; then
        echo "digests differ: $sent vs $expected" >&2
        exit 1
    fi
done
echo "digest $expected"
