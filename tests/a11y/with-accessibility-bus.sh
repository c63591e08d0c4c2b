#!/usr/bin/env bash
# Runs a command with the accessibility layer on, inside the private world of
# scripts/with-test-env.sh: an accessibility bus of its own, launched from the
# world's session bus, and GTK's switches that turn the layer off taken away.
# The bus address is exported, so neither GTK nor a reader looks at the
# display, which tests running side by side share. Exits with the command's
# status; the launcher (and the bus it started) goes by its process id.
#
#   scripts/with-test-env.sh tests/a11y/with-accessibility-bus.sh build/bin/a11y_tests
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [arguments...]" >&2
    exit 2
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${TMPDIR:-}" ]; then
    echo "with-accessibility-bus: run inside scripts/with-test-env.sh" >&2
    exit 2
fi
launcher_program=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher_program" ] || { echo "with-accessibility-bus: $launcher_program is missing (at-spi2-core)" >&2; exit 1; }

unset GTK_A11Y NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
log="$TMPDIR/at-spi-bus-launcher.log"
# Without a display the launcher leaves the shared display's root window alone.
env -u DISPLAY "$launcher_program" --launch-immediately </dev/null >"$log" 2>&1 &
launcher=$!

stop_launcher() {
    kill -TERM "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
}
trap stop_launcher EXIT

address=""
for ((i = 0; i < 500; i++)); do
    reply=$(gdbus call --session --timeout 2 --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress 2>/dev/null) && {
        address=$(sed -n "s/^('\(.*\)',)\$/\1/p" <<<"$reply")
        [ -n "$address" ] && break
    }
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.02
done
if [ -z "$address" ]; then
    echo "with-accessibility-bus: the accessibility bus did not start" >&2
    [ -s "$log" ] && tail -n 20 "$log" >&2
    exit 1
fi
export AT_SPI_BUS_ADDRESS="$address"

"$@"
