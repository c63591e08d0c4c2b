#!/usr/bin/env bash
# Memory left behind by each computer page opened, inside the fake world (no
# answer delay), beside its peer in the same run, interleaved:
#   - velmora, signed in, along two paths, COUNT openings each:
#       page:   Settings, then "Computer settings" (a new owner web view on
#               a private store of its own: ticket, exchange cookie, redeem
#               load) and back to Settings once the page has loaded;
#       person: as a person goes: the Settings tab (its list comes on
#               screen and fetches the waiting clients again), "Computer
#               settings", back to the list once loaded, then the Home tab;
#   - bench_RelatedWebViews: the smallest WebKitGTK program that keeps one
#     web view and makes, loads and destroys COUNT views related to it;
#     and the same program giving each view a new private network session
#     of its own instead, as velmora does for every computer page.
# The chief figure is the growth of the program's own process (the memory it
# has written that no other process shares: Private_Dirty from
# /proc/PID/smaps_rollup, without its WebKit processes) per opening between
# opening WARM-UP and the last, each read a second after the page went.
# Not the proportional set size nor Private_Clean for it: the pages of a
# library count as private while no other process maps them, so both move
# by megabytes as each page's web process comes and goes. Beside it, the
# growth of the whole tree (the PSS of the program and every process under
# it) per opening over the same span, noisy for that reason, and how many
# web processes ran at the last opening. velmora is driven through the probe
# preloaded into it (velmora-widget-probe: it presses widgets by name and
# reports loads).
# With --accessibility-bus, every program runs with the accessibility layer
# on, over an accessibility bus of the run's own, and is pressed through it
# as a screen reader or a test driver presses (velmora-accessible-tree-reader:
# before each press it walks the whole tree, asking every object its name,
# role and states, for the control of that role and name); the probe only
# reports loads and labels. The peers are then the same program with buttons
# of its own ("Open page", "Back"), pressed likewise, and their memory is
# read from outside as velmora's is.
# Prints min, median and max over the runs and each median's ratio to the
# peer's.
#
#   bench/page-memory.sh [--accessibility-bus] [BUILD-DIR] [RUNS] [COUNT] [WARM-UP] [BASELINE-VELMORA]
# BUILD-DIR (default build-bench) must hold velmora, its libvelmora-app.so,
# e2e_tests, velmora-fake-computer, bench_RelatedWebViews and the probe, and
# for --accessibility-bus velmora-accessible-tree-reader.
# RUNS defaults to 3, COUNT to 90, WARM-UP to 30. BASELINE-VELMORA, another
# velmora program (an earlier build), is measured in the same runs too, for a
# before/after comparison, with the libvelmora-app.so beside it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/common.sh"

if [ "${1:-}" != "--inside" ]; then
    accessible=""
    if [ "${1:-}" = "--accessibility-bus" ]; then
        accessible=yes
        shift
    fi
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
        bin/libvelmora-widget-probe.so bin/e2e_tests ${accessible:+bin/velmora-accessible-tree-reader}; do
        [ -e "$build/$needed" ] || { echo "$build/$needed missing; build it first" >&2; exit 1; }
    done
    export VELMORA_FAKE_COMPUTER="$build/bin/velmora-fake-computer"
    exec "$here/scripts/with-test-env.sh" "$here/scripts/fake-world.sh" -- \
        ${accessible:+"$here/tests/a11y/with-accessibility-bus.sh"} \
        "$0" --inside "$build" "$runs" "$count" "$warmup" "$baseline" "$accessible"
fi
build=$2
runs=$3
count=$4
warmup=$5
baseline=${6:-}
accessible=${7:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe="$build/bin/libvelmora-widget-probe.so"

install_for_fake_world "$build" "$baseline"

own_private_kib() { awk '/^Private_Dirty:/ { print $2 }' /proc/"$1"/smaps_rollup; }

# Through the accessibility bus: a reader of the process $1 as a coprocess,
# asked one line at a time; every answer within a minute.
reader_start() {
    coproc reader { exec "$build/bin/velmora-accessible-tree-reader" "$1" 2>/dev/null; }
    [ "$(reader_ask find)" = found ]
}
reader_ask() {
    local answer=""
    echo "$1" >&"${reader[1]}" 2>/dev/null || return 1
    read -r -t 60 answer <&"${reader[0]}" || return 1
    echo "$answer"
}
reader_stop() {
    [ -n "${reader_PID:-}" ] || return 0
    local pid=$reader_PID input=${reader[1]}
    # End of input ends the reader.
    exec {input}>&-
    wait "$pid" 2>/dev/null || true
}
# Presses the control of that role and name, trying again for up to ten
# seconds while it is not shown.
press_accessible() {
    local i answer
    for ((i = 0; i < 100; i++)); do
        answer=$(reader_ask "activate $1") || return 1
        [ "$answer" = activated ] && return 0
        sleep 0.1
    done
    return 1
}
# What a widget named for the probe is called on the accessibility bus.
accessible_name() {
    case "$1" in
        velmora-tab-settings) echo "page-tab Settings" ;;
        velmora-tab-home) echo "page-tab Home" ;;
        velmora-settings-computer-settings) echo "push-button Computer settings, Status, Access, Account, Secrets" ;;
        velmora-computer-page-back) echo "push-button Settings" ;;
        bench-open-page) echo "push-button Open page" ;;
        bench-back) echo "push-button Back" ;;
    esac
}
if [ -n "$accessible" ]; then
    press() {
        press_accessible "$(accessible_name "$1")"
    }
fi

page_gone() { [ -e "$dir/labels" ] && ! grep -q '^velmora-computer-page-title' "$dir/labels"; }
home_shown() { [ -e "$dir/labels" ] && ! settings_shown && ! grep -q '^velmora-computer-page-title' "$dir/labels"; }

# One velmora run along path $2 (page or person): leaves in $figures the
# growth in KiB per opening of its own process ($3-own) and of its whole
# tree ($3-tree), and its web processes at the last opening ($3-web), or
# "timeout".
velmora_run() {
    local program=$1 path=$2 name=$3 pid i own_before="" own_after="" tree_before="" tree_after="" web=""
    local loaded='^web-loaded https://computer\.example\.test:8444/_system'
    dir=$(mktemp -d "$work/probe.XXXXXX")
    LD_PRELOAD="$probe" VELMORA_PROBE_DIR="$dir" "$program" >/dev/null 2>&1 &
    pid=$!
    if wait_for at_least '^web-loaded https://computer\.example\.test:8444/' 1 &&
        { [ -z "$accessible" ] || reader_start "$pid"; } && show_settings; then
        for ((i = 1; i <= count; i++)); do
            if [ "$path" = person ] && [ "$i" -gt 1 ]; then
                show_settings || break
            fi
            press velmora-settings-computer-settings || break
            wait_for at_least "$loaded" "$i" || break
            press velmora-computer-page-back || break
            wait_for page_gone || break
            if [ "$path" = person ]; then
                press velmora-tab-home || break
                wait_for home_shown || break
            fi
            if [ "$i" = "$warmup" ] || [ "$i" = "$count" ]; then
                sleep 1
                if [ "$i" = "$warmup" ]; then
                    own_before=$(own_private_kib "$pid")
                    tree_before=$(pss_kib "$pid")
                else
                    own_after=$(own_private_kib "$pid")
                    tree_after=$(pss_kib "$pid")
                    web=$(web_process_count "$pid")
                fi
            fi
        done
    fi
    [ -z "$accessible" ] || reader_stop
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    record "$name" "$own_before" "$own_after" "$tree_before" "$tree_after" "$web"
}

# Leaves in $figures the growth per opening of run $1 from its figures at
# openings WARM-UP and COUNT (own before, after, tree before, after, web
# processes at the last), or "timeout".
record() {
    local name=$1 own_before=$2 own_after=$3 tree_before=$4 tree_after=$5 web=$6 figure
    if [ -n "$own_before" ] && [ -n "$own_after" ]; then
        echo $(((own_after - own_before) / (count - warmup))) >>"$figures/$name-own"
        echo $(((tree_after - tree_before) / (count - warmup))) >>"$figures/$name-tree"
        echo "$web" >>"$figures/$name-web"
    else
        for figure in own tree web; do echo timeout >>"$figures/$name-$figure"; done
    fi
}

# One peer run: leaves its figures as velmora_run does, under $1.
peer_run() {
    if [ -n "$accessible" ]; then
        driven_peer_run "$@"
        return
    fi
    local name=$1 lines own tree
    shift
    lines=$(timeout 600 "$build/bin/bench_RelatedWebViews" "https://computer.example.test:8444/open-home" \
        "$count" "$warmup" "$@" 2>/dev/null) || true
    own=$(echo "$lines" | awk '/^private-kib/ { print $3 }')
    tree=$(echo "$lines" | awk '/^tree-pss-kib/ { print $3 }')
    if [ "$(echo $own | wc -w)" = 2 ] && [ "$(echo $tree | wc -w)" = 2 ]; then
        set -- $own
        echo $((($2 - $1) / (count - warmup))) >>"$figures/$name-own"
        set -- $tree
        echo $((($2 - $1) / (count - warmup))) >>"$figures/$name-tree"
        echo "$lines" | awk '/^web-processes/ { n = $3 } END { print n }' >>"$figures/$name-web"
    else
        for figure in own tree web; do echo timeout >>"$figures/$name-$figure"; done
    fi
}

# One peer run pressed through the accessibility bus, its memory read from
# outside as velmora's is: leaves its figures as velmora_run does, under $1.
driven_peer_run() {
    local name=$1 pid i own_before="" own_after="" tree_before="" tree_after="" web=""
    local loaded='^web-loaded https://computer\.example\.test:8444/open-home'
    shift
    dir=$(mktemp -d "$work/probe.XXXXXX")
    LD_PRELOAD="$probe" VELMORA_PROBE_DIR="$dir" "$build/bin/bench_RelatedWebViews" \
        "https://computer.example.test:8444/open-home" driven "$@" >/dev/null 2>&1 &
    pid=$!
    if wait_for at_least "$loaded" 1 && reader_start "$pid"; then
        for ((i = 1; i <= count; i++)); do
            press bench-open-page || break
            wait_for at_least "$loaded" $((i + 1)) || break
            wait_for label_shown bench-back || break
            press bench-back || break
            wait_for label_shown bench-open-page || break
            if [ "$i" = "$warmup" ] || [ "$i" = "$count" ]; then
                sleep 1
                if [ "$i" = "$warmup" ]; then
                    own_before=$(own_private_kib "$pid")
                    tree_before=$(pss_kib "$pid")
                else
                    own_after=$(own_private_kib "$pid")
                    tree_after=$(pss_kib "$pid")
                    web=$(web_process_count "$pid")
                fi
            fi
        done
    fi
    reader_stop
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    record "$name" "$own_before" "$own_after" "$tree_before" "$tree_after" "$web"
}
label_shown() { grep -q "^$1"$'\t' "$dir/labels" 2>/dev/null; }

echo "Signing velmora in once ..."
"$build/bin/e2e_tests" --sign-in

# The figures, apart from the installed programs ($work/app, $work/baseline).
figures="$work/figures"
mkdir "$figures"
velmoras=("velmora:$work/app/velmora")
[ -n "$baseline" ] && velmoras+=("baseline:$work/baseline/velmora")
for ((run = 1; run <= runs; run++)); do
    for entry in "${velmoras[@]}"; do
        for path in page person; do
            velmora_run "${entry#*:}" "$path" "${entry%%:*}-$path"
        done
    done
    peer_run peer
    peer_run peer-ephemeral ephemeral
done

row() {
    local file=$1 label=$2 peer=$3 s p ratio=""
    s=$(stats "$figures/$file")
    p=$(stats "$figures/$peer")
    if [ "$file" != "$peer" ]; then
        ratio=$(median_ratio "$s" "$p")
    fi
    printf '%-58s %7s %7s %7s   %s  %s\n' "$label" $s "$ratio" "$(tr '\n' ' ' <"$figures/$file")"
}
table() {
    local figure=$1 title=$2 entry path
    printf '%-58s %7s %7s %7s   %s\n' "$title" min median max "ratio of medians to the peer; all runs"
    for entry in "${velmoras[@]}"; do
        for path in page person; do
            row "${entry%%:*}-$path-$figure" "${entry%%:*}, $path path" "peer-$figure"
        done
    done
    row "peer-$figure" "bench_RelatedWebViews (related views)" "peer-$figure"
    row "peer-ephemeral-$figure" "bench_RelatedWebViews ephemeral (a session each)" "peer-$figure"
}
table own "own process, KiB per opening $warmup..$count ($runs runs${accessible:+, pressed over AT-SPI})"
table tree "whole tree PSS, KiB per opening $warmup..$count"
table web "web processes at opening $count"
