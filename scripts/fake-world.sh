#!/usr/bin/env bash
# Runs a command in a world where the fake owner's computer and control
# origin are real: inside private mount and network namespaces (made here),
# their names (and one Thing's, a1.computer.example.test) resolve to
# 127.0.0.1 through /etc/hosts and their authority
# joins the system's CA bundle, so the programs trust nothing extra of their
# own. The world's loopback is its own: the fake's fixed ports never meet
# another world's, so any number of worlds run side by side. Unix sockets
# (the session bus, the X display) are reached through the file system as
# outside.
#
#   scripts/fake-world.sh [--delay-ms N] [--waiting LABEL]... [--uploads-out DIR] [--state DIR] -- COMMAND...
#
# The options go to the fake, which listens on ports 8443 and 8444 of the
# world's own loopback. With --state it keeps its authority and the devices
# it signed in in DIR (private) from one world to the next; without, it
# starts afresh every time.
#
# Needs build/bin/velmora-fake-computer (or $VELMORA_FAKE_COMPUTER).
# Runs as root, or in a user namespace: there the mounts are made as the
# namespace's root, and the command runs as the caller again (a nested
# namespace), so that the session bus still knows who it is.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
fake="${VELMORA_FAKE_COMPUTER:-$here/build/bin/velmora-fake-computer}"

usage() {
    echo "usage: $0 [fake options] -- COMMAND..." >&2
    exit 2
}

fake_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
        --delay-ms | --waiting | --uploads-out | --state)
            [ $# -ge 2 ] || usage
            fake_args+=("$1" "$2")
            shift
            ;;
        *) usage ;;
    esac
    shift
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || usage
[ -x "$fake" ] || { echo "fake-world: $fake not found; build velmora-fake-computer first" >&2; exit 1; }

if [ "${VELMORA_IN_FAKE_WORLD:-}" != "1" ]; then
    export VELMORA_IN_FAKE_WORLD=1
    namespaces=(--mount --propagation private --net)
    if [ "$(id -u)" = 0 ]; then
        exec unshare "${namespaces[@]}" -- "$0" "${fake_args[@]}" -- "$@"
    fi
    export VELMORA_FAKE_WORLD_USER="$(id -u):$(id -g)"
    exec unshare --user --map-root-user "${namespaces[@]}" -- "$0" "${fake_args[@]}" -- "$@"
fi
# A new network namespace starts with its loopback down. A second loopback
# address makes IPv4 count as configured: GLib's resolver (WebKit's too)
# asks getaddrinfo with AI_ADDRCONFIG, which ignores 127.0.0.1 alone and
# would then resolve none of the fake's names.
if ! ip link set lo up || ! ip addr add 127.0.0.2/8 dev lo; then
    echo "fake-world: cannot set up the world's loopback" >&2
    exit 1
fi
world="$(mktemp -d -t velmora-fake-world.XXXXXX)"
fake_pid=""
cleanup() {
    if [ -n "$fake_pid" ]; then
        kill "$fake_pid" 2>/dev/null || true
        wait "$fake_pid" 2>/dev/null || true
    fi
    rm -rf "$world"
}
trap cleanup EXIT

mkfifo "$world/ready"
"$fake" --ca-out "$world/ca.pem" "${fake_args[@]}" >"$world/ready" &
fake_pid=$!
# The fake prints its origins, then "ready".
ready=0
while read -r line; do
    echo "fake: $line" >&2
    if [ "$line" = ready ]; then
        ready=1
        break
    fi
done <"$world/ready"
[ "$ready" = 1 ] || { echo "fake-world: the fake computer did not start" >&2; exit 1; }

bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$world/ca.pem" >"$world/ca-certificates.crt"
chmod 0644 "$world/ca-certificates.crt"
mount --bind "$world/ca-certificates.crt" "$bundle"
{ cat /etc/hosts; echo "127.0.0.1 control.example.test computer.example.test a1.computer.example.test"; } >"$world/hosts"
chmod 0644 "$world/hosts"
mount --bind "$world/hosts" /etc/hosts

status=0
if [ -n "${VELMORA_FAKE_WORLD_USER:-}" ]; then
    # Back to the caller's own ids for the command.
    unshare --user --map-user="${VELMORA_FAKE_WORLD_USER%%:*}" --map-group="${VELMORA_FAKE_WORLD_USER##*:}" \
        -- "$@" || status=$?
else
    "$@" || status=$?
fi
exit "$status"
