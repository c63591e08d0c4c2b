#!/usr/bin/env bash
# Runs a command inside a private, throwaway desktop session:
#   fresh HOME, TMPDIR and XDG directories, a private D-Bus session bus whose
#   only service is an unlocked throwaway gnome-keyring (password exported as
#   VELMORA_TEST_KEYRING_PASSWORD), and an Xvfb display.
# Every process started here is ended by its process id (each runs in a
# session of its own, so stray children go with it); the temporary root is
# removed. Exits with the command's status.
#
#   scripts/with-test-env.sh ctest --test-dir build --output-on-failure
#
# With --reuse-display an enclosing environment's display is kept (a new
# Xvfb starts only when there is none) and everything else is made afresh.
# CTest runs each test this way, so tests running side by side never share
# a keyring, a bus or a home directory.
set -uo pipefail

reuse_display=0
if [ "${1:-}" = "--reuse-display" ]; then
    reuse_display=1
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--reuse-display] command [arguments...]" >&2
    exit 2
fi
outer_display=""
[ "$reuse_display" = 1 ] && outer_display="${DISPLAY:-}"

root=""
command_pid=""
daemon_pids=()
x11_dir_was_missing=0
[ -d /tmp/.X11-unix ] || x11_dir_was_missing=1

# Ends the process groups led by the given pids (the daemons and the command
# each lead their own): TERM to all, up to 5 s of grace, then KILL.
end_groups() {
    local pid i alive
    [ $# -eq 0 ] && return 0
    for pid in "$@"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    for ((i = 0; i < 500; i++)); do
        alive=0
        for pid in "$@"; do
            kill -0 -- "-$pid" 2>/dev/null && alive=1
        done
        [ "$alive" = 0 ] && break
        sleep 0.01
    done
    for pid in "$@"; do
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

cleanup() {
    if [ -n "$command_pid" ]; then
        end_groups "$command_pid"
        command_pid=""
    fi
    end_groups "${daemon_pids[@]}"
    daemon_pids=()
    if [ -n "$root" ]; then
        rm -rf -- "$root"
        root=""
    fi
    # Xvfb creates the shared socket directory when missing; remove it again
    # only if we caused it and nothing else lives there.
    if [ "$x11_dir_was_missing" = 1 ]; then
        rmdir /tmp/.X11-unix 2>/dev/null || true
    fi
}

on_signal() {
    trap - INT TERM
    cleanup
    trap - EXIT
    exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

fail() {
    echo "with-test-env: $*" >&2
    local log
    for log in "$root"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# Waits (up to 10 s) until file $1 holds a complete first line, while the
# process $2 stays alive.
wait_for_line() {
    local file=$1 pid=$2 line i
    for ((i = 0; i < 500; i++)); do
        [ -s "$file" ] && IFS= read -r line <"$file" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.02
    done
    return 1
}

# Files of the environment are private; the command gets the caller's umask.
caller_umask=$(umask)
umask 077
root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-env.XXXXXX") || { root=""; fail "cannot create a temporary directory"; }
mkdir -m 0700 "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/run" "$root/tmp"

# Nothing of the caller's session leaks in.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER \
      GNOME_KEYRING_CONTROL SSH_AUTH_SOCK XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
      http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY ftp_proxy FTP_PROXY
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_RUNTIME_DIR="$root/run"
export TMPDIR="$root/tmp"
export GTK_A11Y=none GSK_RENDERER=cairo NO_AT_BRIDGE=1
# No dconf or gvfs services exist on this bus; keep GIO from looking for them.
export GSETTINGS_BACKEND=memory GIO_USE_VFS=local

# Private session bus. Its only service is the keyring, started by the bus
# on first use: tests that never touch it pay nothing for it. Without the
# standard service directories no prompter can ever be started, so a locked
# keyring stays locked instead of waiting for someone to type on Xvfb.
printf -v VELMORA_TEST_KEYRING_PASSWORD '%08x%08x%08x%08x' "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM"
export VELMORA_TEST_KEYRING_PASSWORD
mkdir -m 0700 "$root/services"
printf '%s' "$VELMORA_TEST_KEYRING_PASSWORD" >"$root/keyring.password"
printf '%s\n' '#!/bin/sh' \
    '# The password on standard input creates and unlocks the "login" collection.' \
    "exec gnome-keyring-daemon --foreground --unlock --components=secrets <'$root/keyring.password' >'$root/keyring.log' 2>&1" \
    >"$root/start-keyring"
chmod 0700 "$root/start-keyring"
printf '%s\n' '[D-BUS Service]' 'Name=org.freedesktop.secrets' "Exec=$root/start-keyring" \
    >"$root/services/org.freedesktop.secrets.service"
printf '%s\n' \
    '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"' \
    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">' \
    '<busconfig>' \
    '  <type>session</type>' \
    "  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>" \
    '  <auth>EXTERNAL</auth>' \
    "  <servicedir>$root/services</servicedir>" \
    '  <policy context="default">' \
    '    <allow send_destination="*" eavesdrop="true"/>' \
    '    <allow eavesdrop="true"/>' \
    '    <allow own="*"/>' \
    '  </policy>' \
    '</busconfig>' >"$root/bus.conf"
umask "$caller_umask"
setsid dbus-daemon --config-file="$root/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$root/bus-address" </dev/null >"$root/bus.log" 2>&1 &
daemon_pids+=($!)
wait_for_line "$root/bus-address" "${daemon_pids[-1]}" || fail "the D-Bus session bus did not start"
IFS= read -r DBUS_SESSION_BUS_ADDRESS <"$root/bus-address"
export DBUS_SESSION_BUS_ADDRESS

# Once per run, start the keyring and check that its default collection is
# the unlocked "login" one.
if [ "$reuse_display" = 0 ]; then
    secrets_call() {
        gdbus call --session --dest org.freedesktop.secrets --timeout 10 "$@" 2>&1
    }
    alias_reply=$(secrets_call --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.ReadAlias default)
    [ "$alias_reply" = "(objectpath '/org/freedesktop/secrets/collection/login',)" ] ||
        fail "the keyring has no default login collection: $alias_reply"
    locked_reply=$(secrets_call --object-path /org/freedesktop/secrets/collection/login \
        --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked)
    [ "$locked_reply" = "(<false>,)" ] || fail "the login collection is locked: $locked_reply"
fi

# The display comes last, so nothing above could ever reach it.
if [ -n "$outer_display" ]; then
    DISPLAY=$outer_display
else
    # -noreset: by default the server resets whenever its last client goes,
    # and a test connecting at that moment finds no display.
    setsid Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 \
        3>"$root/display" </dev/null >"$root/xvfb.log" 2>&1 &
    daemon_pids+=($!)
    wait_for_line "$root/display" "${daemon_pids[-1]}" || fail "Xvfb did not start"
    IFS= read -r display_number <"$root/display"
    DISPLAY=":$display_number"
fi
export DISPLAY
# Test binaries run their tests in place only inside a world like this one.
export VELMORA_TEST_WORLD=1

# The command leads a session of its own so that whatever it leaves behind
# can be ended with it. Standard input stays the caller's.
setsid "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
cleanup # also ends what the command left behind in its session
trap - EXIT
exit "$status"
