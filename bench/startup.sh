#!/usr/bin/env bash
# Start-up time, inside the fake world (no answer delay), each program beside
# its peer in the same run:
#   - launch to the first painted window: velmora vs bench_MinimalWindow
#     (the smallest gtkmm window);
#   - launch to Home loaded: velmora signed in (restore, session exchange,
#     Home) vs bench_MinimalWebPage loading the same Home document straight
#     from the fake computer (no sign-in, no session gate).
# Times come from the probe preloaded into each program (velmora-widget-probe:
# first after-paint of a window, load-finished of a web view).
#
#   bench/startup.sh [BUILD-DIR] [RUNS]
# BUILD-DIR (default build-bench) must hold velmora, e2e_tests,
# velmora-fake-computer, bench_MinimalWindow, bench_MinimalWebPage and the probe.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" != "--inside" ]; then
    build="$(cd "${1:-$here/build-bench}" && pwd)"
    runs="${2:-10}"
    for needed in bin/velmora bin/velmora-fake-computer bin/bench_MinimalWindow bin/bench_MinimalWebPage \
        bin/libvelmora-widget-probe.so bin/e2e_tests; do
        [ -e "$build/$needed" ] || { echo "$build/$needed missing; build it first" >&2; exit 1; }
    done
    export VELMORA_FAKE_COMPUTER="$build/bin/velmora-fake-computer"
    exec "$here/scripts/with-test-env.sh" "$here/scripts/fake-world.sh" -- \
        "$0" --inside "$build" "$runs"
fi
build=$2
runs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe="$build/bin/libvelmora-widget-probe.so"

# velmora as installed for the fake world: the same program beside an
# Info.json naming the fake control origin.
mkdir "$work/app"
cp "$build/bin/velmora" "$work/app/velmora"
sed 's#"VelmoraControlOrigin": *"[^"]*"#"VelmoraControlOrigin": "https://control.example.test:8443"#' \
    "$build/bin/Info.json" >"$work/app/Info.json"

now() { date +%s%N; }

# Runs "$@" with the probe until its events file has a line matching $1,
# then ends it; leaves the launch time in $dir/start and the events in $dir.
run_probed() {
    local pattern=$1 pid i
    shift
    dir=$(mktemp -d "$work/probe.XXXXXX")
    now >"$dir/start"
    LD_PRELOAD="$probe" VELMORA_PROBE_DIR="$dir" "$@" >/dev/null 2>&1 &
    pid=$!
    for ((i = 0; i < 6000; i++)); do
        grep -qE "$pattern" "$dir/events" 2>/dev/null && break
        sleep 0.01
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Milliseconds from the launch in $dir to the first event matching $1.
ms_to() {
    local at
    at=$(grep -m1 -E "$1" "$dir/events" 2>/dev/null | awk '{print $NF}') || true
    [ -n "$at" ] || { echo timeout; return; }
    echo $(((at - $(cat "$dir/start")) / 1000000))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "Signing velmora in once ..."
"$build/bin/e2e_tests" --sign-in

home="https://computer.example.test:8444/"
velmora_home="^web-loaded ${home//./\\.} "
minimal_home="^web-loaded ${home//./\\.}open-home "
for ((run = 1; run <= runs; run++)); do
    # velmora ends only once Home has loaded, so that no session work is cut off.
    run_probed "$velmora_home" "$work/app/velmora"
    ms_to '^window-shown' >>"$work/velmora-window"
    ms_to "$velmora_home" >>"$work/velmora-home"
    run_probed '^window-shown' "$build/bin/bench_MinimalWindow"
    ms_to '^window-shown' >>"$work/minimal-window"
    run_probed "$minimal_home" "$build/bin/bench_MinimalWebPage" "${home}open-home"
    ms_to "$minimal_home" >>"$work/minimal-home"
done

printf '%-44s %8s   (ms, median of %d; all runs)\n' "launch to ..." "median" "$runs"
for pair in "velmora-window:first window, velmora (signed in)" \
    "minimal-window:first window, bench_MinimalWindow" \
    "velmora-home:Home loaded, velmora (restore + exchange)" \
    "minimal-home:Home loaded, bench_MinimalWebPage"; do
    file=${pair%%:*}
    printf '%-44s %8s   %s\n' "${pair#*:}" "$(grep -v timeout "$work/$file" | median)" "$(tr '\n' ' ' <"$work/$file")"
done
