#!/bin/sh
# Uploads a 1 GiB file to a local HTTPS receiver through the application's
# transport and, in the same run, with "curl -T" to the same receiver; five
# rounds, the file in the page cache for both.
#
# usage: bench/upload.sh [build folder]   (default: build; a Release build is best)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
command -v curl > /dev/null || { echo "curl is needed beside the transport" >&2; exit 1; }
. "$here/common.sh"
bench_setup bench_UploadBench "${1:-"$here/../build"}"

"$bench" "$work/source.bin" 5
