#!/usr/bin/env bash
# A crossing beside a same-side navigation, inside the fake world (no answer
# delay), in velmora signed in with Home shown, as a person goes:
#   - crossing:  Home -> a Thing's page (https://a1.computer.example.test:8444,
#                one label below the computer) -> Back to Home;
#   - same side: Home -> another of the computer's pages -> Back to Home.
# Each way is followed as a link on the page is (the page's own script sets
# location.href) and Back is the page's Back button; a leg ends when the
# view reports the page loaded. ROUNDS round trips of each, alternating,
# after one of each not counted. Times come from the probe preloaded into
# velmora (velmora-widget-probe): from the moment the script or the press
# is handed to it to the load's end, so both sides carry the same probe
# delay (up to 10 ms). Also counts the web processes seen under velmora
# after each leg.
# Prints min, median and max of every leg and the crossing's ratio of
# medians to the same side's.
#
#   bench/crossing.sh [BUILD-DIR] [RUNS] [ROUNDS] [BASELINE-VELMORA]
# BUILD-DIR (default build-bench) must hold velmora, its libvelmora-app.so,
# e2e_tests, velmora-fake-computer and the probe. RUNS (programs started,
# each for ROUNDS round trips of each kind) defaults to 1, ROUNDS to 10.
# BASELINE-VELMORA, another velmora program (an earlier build), is measured
# in the same runs too, with the libvelmora-app.so beside it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/common.sh"

if [ "${1:-}" != "--inside" ]; then
    build="$(cd "${1:-$here/build-bench}" && pwd)"
    runs="${2:-1}"
    rounds="${3:-10}"
    baseline=""
    if [ -n "${4:-}" ]; then
        baseline="$(cd "$(dirname "$4")" && pwd)/$(basename "$4")"
        [ -x "$baseline" ] || { echo "$4 is not a program" >&2; exit 1; }
    fi
    [ "$runs" -ge 1 ] && [ "$rounds" -ge 1 ] || { echo "RUNS and ROUNDS must be at least 1" >&2; exit 2; }
    for needed in bin/velmora bin/libvelmora-app.so bin/velmora-fake-computer bin/libvelmora-widget-probe.so \
        bin/e2e_tests; do
        [ -e "$build/$needed" ] || { echo "$build/$needed missing; build it first" >&2; exit 1; }
    done
    export VELMORA_FAKE_COMPUTER="$build/bin/velmora-fake-computer"
    exec "$here/scripts/with-test-env.sh" "$here/scripts/fake-world.sh" -- \
        "$0" --inside "$build" "$runs" "$rounds" "$baseline"
fi
build=$2
runs=$3
rounds=$4
baseline=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe="$build/bin/libvelmora-widget-probe.so"

install_for_fake_world "$build" "$baseline"

now() { date +%s%N; }

computer="https://computer.example.test:8444"
thing="https://a1.computer.example.test:8444"
home_loaded="^web-loaded ${computer//./\\.}/ "

# The time (ns) of the last event matching $1.
last_at() { grep -E "$1" "$dir/events" | tail -n 1 | awk '{ print $NF }'; }

# One leg: hands the probe $1 ("script" with JavaScript $2, or "press" with a
# widget name $2) and waits for the load matching $3; prints its
# milliseconds, or "timeout".
leg() {
    local how=$1 what=$2 pattern=$3 seen start
    seen=$(count_of "$pattern")
    start=$(now)
    if [ "$how" = script ]; then
        echo "$what" >"$dir/script"
    else
        echo "$what" >"$dir/press"
    fi
    if wait_for at_least "$pattern" $((seen + 1)); then
        echo $((($(last_at "$pattern") - start) / 1000000))
    else
        echo timeout
    fi
}

# One round trip from Home to $1 and Back: appends the legs to $2-forward
# and $2-back under $figures, and the web processes under velmora to
# $figures/$3-web-pids.
round_trip() {
    local address=$1 name=$2 pids=$3 forward back
    forward=$(leg script "location.href = '$address';" "^web-loaded ${address//./\\.} ")
    web_pids >>"$figures/$pids-web-pids"
    back=$(leg press velmora-home-back "$home_loaded")
    web_pids >>"$figures/$pids-web-pids"
    if [ -n "$name" ]; then
        echo "$forward" >>"$figures/$name-forward"
        echo "$back" >>"$figures/$name-back"
    fi
    [ "$forward" != timeout ] && [ "$back" != timeout ]
}

web_pids() {
    local each
    for each in $(descendants "$pid"); do
        [ "$(cat /proc/"$each"/comm 2>/dev/null)" = WebKitWebProces ] && echo "$each"
    done
    return 0
}

# One velmora run: one round trip of each kind not counted, then $rounds of
# each, alternating.
velmora_run() {
    local program=$1 name=$2 i
    dir=$(mktemp -d "$work/probe.XXXXXX")
    LD_PRELOAD="$probe" VELMORA_PROBE_DIR="$dir" "$program" >/dev/null 2>&1 &
    pid=$!
    if wait_for at_least "$home_loaded" 1; then
        sleep 1
        if round_trip "$thing/things/one" "" "$name" && round_trip "$computer/pages/two" "" "$name"; then
            for ((i = 1; i <= rounds; i++)); do
                round_trip "$thing/things/one" "$name-crossing" "$name" || break
                round_trip "$computer/pages/two" "$name-same-side" "$name" || break
            done
        else
            echo "$name: the first round trips did not finish" >&2
        fi
    else
        echo "$name: Home never loaded" >&2
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

echo "Signing velmora in once ..."
"$build/bin/e2e_tests" --sign-in

figures="$work/figures"
mkdir "$figures"
velmoras=("velmora:$work/app/velmora")
[ -n "$baseline" ] && velmoras+=("baseline:$work/baseline/velmora")
for ((run = 1; run <= runs; run++)); do
    for entry in "${velmoras[@]}"; do
        velmora_run "${entry#*:}" "${entry%%:*}"
    done
done

printf '%-46s %7s %7s %7s   %s\n' "ms a leg ($runs runs, $rounds round trips each)" min median max \
    "crossing's ratio of medians to the same side; all legs"
row() { figure_row "$figures" "$@"; }
for entry in "${velmoras[@]}"; do
    name=${entry%%:*}
    row "$name-crossing-forward" "$name: Home -> Thing page" "$name-same-side-forward"
    row "$name-crossing-back" "$name: Thing page -> Back to Home" "$name-same-side-back"
    row "$name-same-side-forward" "$name: Home -> computer page"
    row "$name-same-side-back" "$name: computer page -> Back to Home"
    echo "$name: web processes seen after the legs: $(sort -u "$figures/$name-web-pids" 2>/dev/null | wc -l)"
done
