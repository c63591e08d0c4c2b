#!/usr/bin/env bash
# The velmora program and a web engine that cannot start its processes:
#   web-engine.sh PROGRAM HELPER_FOLDER SANDBOX PROBE
# PROGRAM is the built velmora, its module beside it; HELPER_FOLDER is where
# the web engine starts its helper programs from and SANDBOX the bubblewrap
# it makes its sandbox with; PROBE is velmora-widget-probe. A sandbox that
# may not be made or cannot be run, or a helper that is there but does not
# run, ends the program with exit 1 and one line that says what is wrong
# and what to do, before its module starts (where the engine itself would
# end it with a trap, exit 133); a working engine starts as before, the
# window first, and a trial that gets no answer does not keep it waiting
# for good. Each case runs in a mount namespace of its own whose programs
# are changed copies, so the machine's engine is left as it is.
set -uo pipefail

program=${1:-}
helpers=${2:-}
sandbox=${3:-}
probe=${4:-}
[ -x "$program" ] && [ -d "$helpers" ] && [ -x "$sandbox" ] && [ -f "$probe" ] ||
    { echo "usage: $0 PROGRAM HELPER_FOLDER SANDBOX PROBE" >&2; exit 2; }
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0

fail() {
    echo "FAIL [$case_name]: $*"
    failures=$((failures + 1))
}

# run [VAR=VALUE...] -- SETUP [WRAPPER]: runs the program in a mount
# namespace of its own once the shell code SETUP (empty, or ending in &&)
# has changed it there (bind mounts over the engine's programs), through
# the command WRAPPER when given, until it ends or says its module started
# (then it is ended); sets status (empty while it ran), err and out. As
# root, or in a user namespace and then as the caller again (a nested one),
# so that the session bus still knows who it is.
run() {
    local settings=() pid i
    while [ "$1" != -- ]; do settings+=("$1"); shift; done
    local setup="$2 exec ${3:-}"
    # The probe only in the program, which keeps it from what it starts.
    local probed=(env LD_PRELOAD="$probe" VELMORA_PROBE_DIR="$work/probe" "$program")
    local as_caller=("${probed[@]}")
    local namespace=(unshare --mount --propagation private --)
    if [ "$(id -u)" != 0 ]; then
        as_caller=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)" -- "${probed[@]}")
        namespace=(unshare --user --map-root-user --mount --propagation private --)
    fi
    mkdir -p "$work/probe"
    rm -f -- "$work/probe/events"
    env "${settings[@]}" G_MESSAGES_DEBUG=velmora "${namespace[@]}" sh -c "$setup"' "$@"' sh "${as_caller[@]}" >"$work/out" 2>"$work/err" &
    pid=$!
    status=""
    for ((i = 0; i < 600; i++)); do
        grep -q "Application module .* started" "$work/out" "$work/err" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    else
        wait "$pid"
        status=$?
    fi
    err=$(cat "$work/err")
    out=$(cat "$work/out")
}

# expect_refusal PATTERN: the program ended with exit 1 and PATTERN (an
# extended regular expression) as the whole of its line, before its module
# started.
expect_refusal() {
    [ "$status" = 1 ] || fail "exit ${status:-(still running)}, not 1: ${err:0:600}"
    grep -qE "^velmora: the application cannot start: $1\$" <<<"$err" || fail "no clear message: ${err:0:800}"
    grep -q "Application module .* started" <<<"$out$err" && fail "the application started"
}

# A sandbox program that cannot be run: the first 4 KiB of it.
head -c 4096 "$sandbox" >"$work/sandbox-cut"
chmod 0755 "$work/sandbox-cut"
# A helper folder with one helper changed.
helpers_with() {
    rm -rf -- "$work/engine"
    cp -a -- "$helpers/." "$work/engine"
    "$@"
}
quoted_sandbox=$(printf '%q' "$sandbox")
quoted_helpers=$(printf '%q' "$helpers")
sandbox_words='\(bwrap: .+\); this system or container does not let it make the namespaces it needs: allow unprivileged user namespaces, or start velmora outside the container'
helper_words="does not start \\(.+\\); reinstall the web engine, WebKitGTK 6\\.0"

case_name="sandbox program cut short"
run -- "mount --bind '$work/sandbox-cut' $quoted_sandbox &&"
expect_refusal "the web engine's sandbox program ${sandbox//./\\.} cannot be run \\(.+\\); install bubblewrap"

case_name="sandbox not permitted"
# The real one, in a process that may not make namespaces: as a container
# without the privilege leaves it.
if [ "$(id -u)" = 0 ]; then
    run -- "" "setpriv --bounding-set=-all --inh-caps=-all --"
    expect_refusal "the web engine's sandbox cannot start here $sandbox_words"
else
    echo "skipped [$case_name]: needs root"
fi

case_name="web process helper cut short"
helpers_with sh -c 'head -c 4096 "$1/WebKitWebProcess" >"$2/WebKitWebProcess"' sh "$helpers" "$work/engine"
run -- "mount --bind '$work/engine' $quoted_helpers &&"
expect_refusal "the web engine's helper ${helpers//./\\.}/WebKitWebProcess $helper_words"

case_name="network helper cut shorter"
helpers_with sh -c 'head -c 1024 "$1/WebKitNetworkProcess" >"$2/WebKitNetworkProcess"' sh "$helpers" "$work/engine"
run -- "mount --bind '$work/engine' $quoted_helpers &&"
expect_refusal "the web engine's helper ${helpers//./\\.}/WebKitNetworkProcess $helper_words"
grep -q "it cannot be loaded: signal\|it cannot be loaded: exit status" <<<"$err" || fail "does not say how it ended: ${err:0:600}"

# What the trial must not break: a working engine starts, window first.
case_name="working engine"
run -- ""
[ -z "$status" ] || fail "ended with $status: ${err:0:600}"
grep -q "The web engine's sandbox and helpers start" <<<"$out$err" || fail "no answer from the trial"
grep -q "Application module .* started" <<<"$out$err" || fail "did not start its module: ${err:0:600}"
grep -q "^window-shown " "$work/probe/events" 2>/dev/null || fail "no window shown"

# The engine's own switch turns its sandbox off; then there is none to try.
case_name="sandbox switched off by the engine's switch"
run WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 -- "mount --bind '$work/sandbox-cut' $quoted_sandbox &&"
[ -z "$status" ] || fail "ended with $status: ${err:0:600}"
grep -q "Application module .* started" <<<"$out$err" || fail "did not start its module: ${err:0:600}"

# A sandbox that never answers: the window is shown while the trial waits
# for it and the module waits for the trial; once the trial's bound has
# passed the module starts with a warning.
case_name="sandbox that never answers"
cat >"$work/sandbox-silent" <<EOF
#!/bin/sh
echo \$\$ >>"$work/silent-started"
exec sleep 120
EOF
chmod 0755 "$work/sandbox-silent"
rm -f -- "$work/silent-started" "$work/seen" "$work/probe/events" "$work/out" "$work/err"
(
    # Once the window is shown and the trial has asked the sandbox.
    for ((i = 0; i < 1200; i++)); do
        if [ -s "$work/silent-started" ] && grep -q "^window-shown " "$work/probe/events" 2>/dev/null; then
            read -r silent <"$work/silent-started"
            started=$(cat "$work/out" "$work/err" 2>/dev/null | grep -c "Application module .* started")
            waiting=0
            kill -0 "$silent" 2>/dev/null && waiting=1
            echo "$started $waiting" >"$work/seen"
            break
        fi
        sleep 0.05
    done
) &
looking=$!
run -- "mount --bind '$work/sandbox-silent' $quoted_sandbox &&"
wait "$looking"
[ -z "$status" ] || fail "ended with $status: ${err:0:600}"
[ "$(cat "$work/seen" 2>/dev/null)" = "0 1" ] ||
    fail "the window was not shown while the trial waited (module started, trial waiting: $(cat "$work/seen" 2>/dev/null))"
grep -q "did not answer their trial" <<<"$err" || fail "no warning that the trial did not answer: ${err:0:600}"
grep -q "Application module .* started" <<<"$out$err" || fail "did not start its module after the bound"

[ "$failures" = 0 ] && echo "velmora: a web engine that cannot start is said plainly"
exit $((failures > 0))
