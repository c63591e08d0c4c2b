#!/usr/bin/env bash
# Start-up time and memory, inside the fake world (no answer delay), each
# program beside its peer in the same run, interleaved:
#   - launch to the first painted window: velmora vs bench_MinimalWindow
#     (the smallest gtkmm window that, like velmora, registers its unique
#     name on the session bus);
#   - launch to Home loaded: velmora signed in (restore, session exchange,
#     Home) vs bench_MinimalWebPage (likewise registered) loading the same
#     Home document straight from the fake computer (no sign-in, no session
#     gate);
#   - memory with Home shown: the proportional set size (PSS, from
#     /proc/PID/smaps_rollup) of the program and every process under it (its
#     WebKit network and web processes), a second after Home loaded, and
#     how many web processes run then.
# Times come from the probe preloaded into each program (velmora-widget-probe:
# first after-paint of a window, load-finished of a web view). Prints min,
# median and max of every figure and each figure's ratio to its peer.
#
# Every figure is taken with a profile as a person has it after a while, not
# a fresh one: each program has loaded Home once (WebKit's stores and cache
# from a real load), then its cache folder is filled to
# $VELMORA_BENCH_CACHE_FILES files (default 20000; 0 keeps the profile as the
# first load left it) shaped as WebKit's disk-cache records, and each velmora
# starts once more so that what a new profile costs once is not measured.
#
#   bench/startup.sh [BUILD-DIR] [RUNS] [BASELINE-VELMORA]
# BUILD-DIR (default build-bench) must hold velmora, its libvelmora-app.so, e2e_tests,
# velmora-fake-computer, bench_MinimalWindow, bench_MinimalWebPage and the probe.
# RUNS defaults to 10. BASELINE-VELMORA, another velmora program (an earlier
# build), is measured in the same runs too, for a before/after comparison,
# with the libvelmora-app.so beside it when it has one.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/common.sh"

if [ "${1:-}" != "--inside" ]; then
    build="$(cd "${1:-$here/build-bench}" && pwd)"
    runs="${2:-10}"
    baseline=""
    if [ -n "${3:-}" ]; then
        baseline="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
        [ -x "$baseline" ] || { echo "$3 is not a program" >&2; exit 1; }
    fi
    for needed in bin/velmora bin/libvelmora-app.so bin/velmora-fake-computer bin/bench_MinimalWindow bin/bench_MinimalWebPage \
        bin/libvelmora-widget-probe.so bin/e2e_tests; do
        [ -e "$build/$needed" ] || { echo "$build/$needed missing; build it first" >&2; exit 1; }
    done
    cache_files="${VELMORA_BENCH_CACHE_FILES:-20000}"
    [[ "$cache_files" =~ ^[0-9]+$ ]] || { echo "VELMORA_BENCH_CACHE_FILES is not a number" >&2; exit 1; }
    export VELMORA_FAKE_COMPUTER="$build/bin/velmora-fake-computer"
    exec "$here/scripts/with-test-env.sh" "$here/scripts/fake-world.sh" -- \
        "$0" --inside "$build" "$runs" "$baseline" "$cache_files"
fi
build=$2
runs=$3
baseline=${4:-}
cache_files=${5:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe="$build/bin/libvelmora-widget-probe.so"

install_for_fake_world "$build" "$baseline"

now() { date +%s%N; }

# Runs "$@" with the probe until its events file has a line matching $1,
# then ends it; leaves the launch time in $dir/start and the events in $dir.
# With $memory_out set, first waits a second and appends the PSS (MiB) of
# the program and its children there.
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
    if [ -n "${memory_out:-}" ]; then
        sleep 1
        echo $(($(pss_kib "$pid") / 1024)) >>"$memory_out"
        web_process_count "$pid" >>"${memory_out%-memory}-web-processes"
    fi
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
velmoras=("velmora:$work/app/velmora")
[ -n "$baseline" ] && velmoras+=("baseline:$work/baseline/velmora")

# Files under a folder.
file_count() { find "$1" -type f 2>/dev/null | wc -l; }

# Fills the web cache folder $1 (WebKit's disk cache, WebKitCache/, in it)
# up to $2 files: records of 2 KiB with hexadecimal names (valid keys, which
# WebKit keeps and counts at its start), 500 a partition folder.
fill_cache() {
    local folder=$1 wanted=$2 version partition batch missing
    version=$(find "$folder/WebKitCache" -mindepth 1 -maxdepth 1 -type d -name 'Version *' | head -n 1)
    [ -n "$version" ] || { echo "no web cache in $folder" >&2; exit 1; }
    missing=$((wanted - $(file_count "$folder")))
    while [ "$missing" -gt 0 ]; do
        batch=$((missing < 500 ? missing : 500))
        printf -v partition '%08x%08x%08x%08x%08x' "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM"
        mkdir -p "$version/Records/$partition/Resource"
        head -c $((batch * 2048)) /dev/urandom >"$work/records"
        # Names: 36 hexadecimal digits, then split's 4 (0000, 0001, ...).
        split -b 2048 -a 4 -x "$work/records" "$version/Records/$partition/Resource/${partition:0:36}"
        missing=$((missing - batch))
    done
    rm -f "$work/records"
}

# The folder of a program's web cache: WebKit names it after the program,
# or "webkitgtk" when the program has no name of its own yet.
web_cache() {
    local name
    for name in "$@" webkitgtk; do
        [ -d "$XDG_CACHE_HOME/$name/WebKitCache" ] && { echo "$XDG_CACHE_HOME/$name"; return; }
    done
    echo "no web cache of $1" >&2
    exit 1
}

if [ "$cache_files" -gt 0 ]; then
    echo "Filling each program's profile to $cache_files cache files ..."
    # Home once in the peer too: its stores and cache come from a real load.
    run_probed "$minimal_home" "$build/bin/bench_MinimalWebPage" "${home}open-home"
    velmora_cache=$(web_cache velmora)
    minimal_cache=$(web_cache bench_MinimalWebPage)
    fill_cache "$velmora_cache" "$cache_files"
    fill_cache "$minimal_cache" "$cache_files"
    # What a new profile costs once (velmora's first walk of its folders).
    for entry in "${velmoras[@]}"; do
        run_probed "$velmora_home" "${entry#*:}"
    done
fi
for ((run = 1; run <= runs; run++)); do
    for entry in "${velmoras[@]}"; do
        name=${entry%%:*}
        # velmora ends only once Home has loaded, so that no session work is cut off.
        memory_out="$work/$name-memory" run_probed "$velmora_home" "${entry#*:}"
        ms_to '^window-shown' >>"$work/$name-window"
        ms_to "$velmora_home" >>"$work/$name-home"
    done
    run_probed '^window-shown' "$build/bin/bench_MinimalWindow"
    ms_to '^window-shown' >>"$work/minimal-window"
    memory_out="$work/minimal-memory" run_probed "$minimal_home" "$build/bin/bench_MinimalWebPage" "${home}open-home"
    ms_to "$minimal_home" >>"$work/minimal-home"
done

printf '%-46s %7s %7s %7s   %s\n' "figure ($runs runs)" min median max "ratio of medians to the peer; all runs"
row() { figure_row "$work" "$@"; }
for entry in "${velmoras[@]}"; do
    name=${entry%%:*}
    row "$name-window" "first window (ms), $name" minimal-window
done
row minimal-window "first window (ms), bench_MinimalWindow"
for entry in "${velmoras[@]}"; do
    name=${entry%%:*}
    row "$name-home" "Home loaded (ms), $name" minimal-home
done
row minimal-home "Home loaded (ms), bench_MinimalWebPage"
for entry in "${velmoras[@]}"; do
    name=${entry%%:*}
    row "$name-memory" "PSS with Home shown (MiB), $name" minimal-memory
done
row minimal-memory "PSS with Home shown (MiB), bench_MinimalWebPage"
for entry in "${velmoras[@]}"; do
    name=${entry%%:*}
    row "$name-web-processes" "web processes with Home shown, $name" minimal-web-processes
done
row minimal-web-processes "web processes with Home shown, bench_MinimalWebPage"
if [ "$cache_files" -gt 0 ]; then
    echo "web cache files after the runs: velmora $(file_count "$velmora_cache")," \
        "bench_MinimalWebPage $(file_count "$minimal_cache")"
fi
