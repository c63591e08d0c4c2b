#!/usr/bin/env bash
# Runs a command in a world where the fake owner's computer and control
# origin are real: inside a private mount namespace (made here), their names
# resolve to 127.0.0.1 through /etc/hosts and their authority joins the
# system's CA bundle, so the programs trust nothing extra of their own.
#
#   scripts/fake-world.sh [--delay-ms N] [--waiting LABEL]... -- COMMAND...
#
# Needs build/tests/velmora-fake-computer (or $VELMORA_FAKE_COMPUTER).
# Runs as root, or in a user namespace mapping the current user.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
fake="${VELMORA_FAKE_COMPUTER:-$here/build/bin/velmora-fake-computer}"

if [ "${VELMORA_IN_FAKE_WORLD:-}" != "1" ]; then
    export VELMORA_IN_FAKE_WORLD=1
    if [ "$(id -u)" = 0 ]; then
        exec unshare --mount --propagation private "$0" "$@"
    fi
    exec unshare --user --map-current-user --mount --propagation private "$0" "$@"
fi

fake_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    fake_args+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [fake options] -- COMMAND..." >&2; exit 2; }

world="$(mktemp -d -t velmora-fake-world.XXXXXX)"
fake_pid=""
cleanup() {
    [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null
    rm -rf "$world"
}
trap cleanup EXIT

mkfifo "$world/ready"
"$fake" --ca-out "$world/ca.pem" "${fake_args[@]}" >"$world/ready" &
fake_pid=$!
# The fake prints its origins, then "ready".
while read -r line; do
    echo "fake: $line" >&2
    [ "$line" = ready ] && break
done <"$world/ready"

bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$world/ca.pem" >"$world/ca-certificates.crt"
mount --bind "$world/ca-certificates.crt" "$bundle"
{ cat /etc/hosts; echo "127.0.0.1 control.example.test computer.example.test"; } >"$world/hosts"
mount --bind "$world/hosts" /etc/hosts

"$@"
