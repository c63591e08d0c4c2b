#!/bin/sh
# Uploads a 1 GiB file to a local HTTPS receiver through the application's
# transport and, in the same run, with "curl -T" to the same receiver; three
# rounds, the file in the page cache for both.
#
# usage: bench/upload.sh [build folder]   (default: build; a Release build is best)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
bench="$build/bin/bench_UploadBench"
[ -x "$bench" ] || bench="$build/bench/bench_UploadBench"
if [ ! -x "$bench" ]; then
    echo "bench_UploadBench not found under $build; build it first" >&2
    exit 1
fi
command -v curl > /dev/null || { echo "curl is needed beside the transport" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/velmora-upload-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "Making a 1 GiB file of random bytes ..."
head -c 1073741824 /dev/urandom > "$work/source.bin"
cat "$work/source.bin" > /dev/null

"$bench" "$work/source.bin" 3
