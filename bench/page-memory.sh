#!/usr/bin/env bash
# Memory left behind by each computer page opened, inside the fake world (no
# answer delay), beside its peer in the same run, interleaved:
#   - velmora, signed in: Settings, then "Computer settings" (a new owner web
#     view on a private store of its own: ticket, exchange cookie, redeem
#     load) and back to Settings once the page has loaded, COUNT times;
#   - bench_RelatedWebViews: the smallest WebKitGTK program that keeps one
#     web view and makes, loads and destroys COUNT views related to it;
#     and the same program giving each view a new private network session
#     of its own instead, as velmora does for every computer page.
# The figure is the growth of the program's own process (the memory it has
# written that no other process shares: Private_Dirty from
# /proc/PID/smaps_rollup, without its WebKit processes) per opening between
# opening WARM-UP and the last, each read a second after the page went.
# Neither the proportional set size nor Private_Clean: the pages of a
# library count as private while no other process maps them, so both move
# by megabytes as each page's web process comes and goes. velmora is driven
# through the probe preloaded into it (velmora-widget-probe: it presses
# widgets by name and reports loads).
# Prints min, median and max over the runs and each median's ratio to the
# peer's.
#
#   bench/page-memory.sh [BUILD-DIR] [RUNS] [COUNT] [WARM-UP] [BASELINE-VELMORA]
# BUILD-DIR (default build-bench) must hold velmora, its libvelmora-app.so,
# e2e_tests, velmora-fake-computer, bench_RelatedWebViews and the probe.
# RUNS defaults to 3, COUNT to 90, WARM-UP to 30. BASELINE-VELMORA, another
# velmora program (an earlier build), is measured in the same runs too, for a
# before/after comparison, with the libvelmora-app.so beside it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/common.sh"

if [ "${1:-}" != "--inside" ]; then
    build="$(cd "${1:-$here/build-bench}" && pwd)"
    runs="${2:-3}"
    count="${3:-90}"
    warmup="${4:-30}"
    baseline=""
    if [ -n "${5:-}" ]; then
        baseline="$(cd "$(dirname "$5")" && pwd)/$(basename "$5")"
        [ -x "$baseline" ] || { echo "$5 is not a program" >&2; exit 1; }
    fi
    [ "$warmup" -ge 1 ] && [ "$count" -gt "$warmup" ] || { echo "COUNT must exceed WARM-UP (at least 1)" >&2; exit 2; }
    for needed in bin/velmora bin/libvelmora-app.so bin/velmora-fake-computer bin/bench_RelatedWebViews \
        bin/libvelmora-widget-probe.so bin/e2e_tests; do
        [ -e "$build/$needed" ] || { echo "$build/$needed missing; build it first" >&2; exit 1; }
    done
    export VELMORA_FAKE_COMPUTER="$build/bin/velmora-fake-computer"
    exec "$here/scripts/with-test-env.sh" "$here/scripts/fake-world.sh" -- \
        "$0" --inside "$build" "$runs" "$count" "$warmup" "$baseline"
fi
build=$2
runs=$3
count=$4
warmup=$5
baseline=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe="$build/bin/libvelmora-widget-probe.so"

install_for_fake_world "$build" "$baseline"

own_private_kib() { awk '/^Private_Dirty:/ { print $2 }' /proc/"$1"/smaps_rollup; }

# Waits up to a minute (or $tries hundredths of a second) for "$@" to
# hold; false when it never did.
wait_for() {
    local i
    for ((i = 0; i < ${tries:-6000}; i++)); do
        "$@" && return 0
        sleep 0.01
    done
    return 1
}
count_of() { local c; c=$(grep -cE "$1" "$dir/events" 2>/dev/null) || true; echo "${c:-0}"; }
at_least() { [ "$(count_of "$1")" -ge "$2" ]; }
pressed() { [ ! -e "$dir/press" ]; }
page_gone() { [ -e "$dir/labels" ] && ! grep -q '^velmora-computer-page-title' "$dir/labels"; }
settings_shown() { grep -q '^velmora-settings-computer-host' "$dir/labels" 2>/dev/null; }
# The tab bar is rebuilt when the Agent tab joins it, which drops a press
# under way: pressed again until Settings shows.
show_settings() {
    local i
    for ((i = 0; i < 30; i++)); do
        press velmora-tab-settings || return 1
        tries=200 wait_for settings_shown && return 0
    done
    return 1
}
press() {
    echo "$1" >"$dir/press"
    wait_for pressed
}

# One velmora run: prints the growth in KiB per opening, or "timeout".
velmora_run() {
    local program=$1 pid i before="" after="" loaded='^web-loaded https://computer\.example\.test:8444/_system'
    dir=$(mktemp -d "$work/probe.XXXXXX")
    LD_PRELOAD="$probe" VELMORA_PROBE_DIR="$dir" "$program" >/dev/null 2>&1 &
    pid=$!
    if wait_for at_least '^web-loaded https://computer\.example\.test:8444/' 1 && show_settings; then
        for ((i = 1; i <= count; i++)); do
            press velmora-settings-computer-settings || break
            wait_for at_least "$loaded" "$i" || break
            press velmora-computer-page-back || break
            wait_for page_gone || break
            if [ "$i" = "$warmup" ] || [ "$i" = "$count" ]; then
                sleep 1
                if [ "$i" = "$warmup" ]; then before=$(own_private_kib "$pid"); else after=$(own_private_kib "$pid"); fi
            fi
        done
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -n "$before" ] && [ -n "$after" ]; then
        echo $(((after - before) / (count - warmup)))
    else
        echo timeout
    fi
}

peer_run() {
    local lines
    lines=$(timeout 600 "$build/bin/bench_RelatedWebViews" "https://computer.example.test:8444/open-home" \
        "$count" "$warmup" "$@" 2>/dev/null | awk '/^private-kib/ { print $3 }') || true
    if [ "$(echo "$lines" | wc -w)" = 2 ]; then
        set -- $lines
        echo $((($2 - $1) / (count - warmup)))
    else
        echo timeout
    fi
}

echo "Signing velmora in once ..."
"$build/bin/e2e_tests" --sign-in

# The figures, apart from the installed programs ($work/app, $work/baseline).
figures="$work/figures"
mkdir "$figures"
velmoras=("velmora:$work/app/velmora")
[ -n "$baseline" ] && velmoras+=("baseline:$work/baseline/velmora")
for ((run = 1; run <= runs; run++)); do
    for entry in "${velmoras[@]}"; do
        velmora_run "${entry#*:}" >>"$figures/${entry%%:*}"
    done
    peer_run >>"$figures/peer"
    peer_run ephemeral >>"$figures/peer-ephemeral"
done

# "min median max" of the numbers in a file, timeouts left out.
stats() {
    grep -v timeout "$1" | sort -n | awk '{ a[NR] = $1 }
        END { if (NR == 0) { print "- - -"; exit }
              print a[1], (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[NR] }'
}

printf '%-52s %7s %7s %7s   %s\n' "KiB per opening, openings $warmup..$count ($runs runs)" min median max \
    "ratio of medians to the peer; all runs"
row() {
    local file=$1 label=$2 s p ratio=""
    s=$(stats "$figures/$file")
    p=$(stats "$figures/peer")
    if [ "$file" != peer ]; then
        ratio=$(awk -v a="$(echo "$s" | cut -d' ' -f2)" -v b="$(echo "$p" | cut -d' ' -f2)" \
            'BEGIN { if (b > 0) printf "%.2fx", a / b }')
    fi
    printf '%-52s %7s %7s %7s   %s  %s\n' "$label" $s "$ratio" "$(tr '\n' ' ' <"$figures/$file")"
}
for entry in "${velmoras[@]}"; do
    row "${entry%%:*}" "velmora's own process, ${entry%%:*}"
done
row peer "bench_RelatedWebViews (related views)"
row peer-ephemeral "bench_RelatedWebViews ephemeral (a session each)"
