#!/usr/bin/env bash
# Runs an end-to-end test process in a fake world of its own (see
# scripts/fake-world.sh): every answer two seconds late,
# one client waiting for approval, and the computer's received uploads copied
# to $TMPDIR/fake-uploads for the test to compare.
#
#   tests/e2e/in-fake-world.sh FAKE-COMPUTER-PROGRAM COMMAND...
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
export VELMORA_FAKE_COMPUTER="$1"
shift
exec "$here/scripts/fake-world.sh" --delay-ms 2000 --waiting "Laptop browser" \
    --uploads-out "${TMPDIR:-/tmp}/fake-uploads" -- "$@"
