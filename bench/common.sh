# Shared set-up of the benchmark scripts; sourced, not run.
# Sets $bench to the built program named $1 under the build folder $2 and
# $work to a private scratch folder (removed on exit) holding a 1 GiB file
# of random bytes, source.bin, already read once into the page cache.
bench_setup() {
    name=$1
    build=$2
    bench="$build/bin/$name"
    if [ ! -x "$bench" ]; then
        echo "$name not found under $build; build it first" >&2
        exit 1
    fi
    work=$(mktemp -d "${TMPDIR:-/var/tmp}/velmora-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT INT TERM
    echo "Making a 1 GiB file of random bytes ..."
    head -c 1073741824 /dev/urandom > "$work/source.bin"
    cat "$work/source.bin" > /dev/null
}

# velmora as installed for the fake world, in $work/app: the program and its
# application module beside an Info.json naming the fake control origin. With
# a baseline program (an earlier build), the same in $work/baseline; such a
# build may have been a single program without a module.
install_for_fake_world() {
    local build=$1 baseline=${2:-}
    mkdir "$work/app"
    cp "$build/bin/velmora" "$build/bin/libvelmora-app.so" "$work/app/"
    sed 's#"VelmoraControlOrigin": *"[^"]*"#"VelmoraControlOrigin": "https://control.example.test:8443"#' \
        "$build/bin/Info.json" >"$work/app/Info.json"
    if [ -n "$baseline" ]; then
        mkdir "$work/baseline"
        cp "$baseline" "$work/baseline/velmora"
        if [ -e "$(dirname "$baseline")/libvelmora-app.so" ]; then
            cp "$(dirname "$baseline")/libvelmora-app.so" "$work/baseline/"
        fi
        cp "$work/app/Info.json" "$work/baseline/Info.json"
    fi
}

# A process and every process under it.
descendants() {
    local child
    echo "$1"
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        descendants "$child"
    done
}

# Proportional set size in KiB of a process and every process under it.
pss_kib() {
    local pid total=0 kib
    for pid in $(descendants "$1"); do
        kib=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null) || true
        total=$((total + ${kib:-0}))
    done
    echo "$total"
}

# WebKit web processes under a process.
web_process_count() {
    local pid count=0
    for pid in $(descendants "$1"); do
        # Its comm is cut at 15 characters.
        [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = WebKitWebProces ] && count=$((count + 1))
    done
    echo "$count"
}

# Driving a program through the probe preloaded into it
# (velmora-widget-probe), whose folder is $dir.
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
press() {
    echo "$1" >"$dir/press"
    wait_for pressed
}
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

# "min median max" of the numbers in a file, timeouts left out; "- - -" when
# there are none.
stats() {
    [ -e "$1" ] || { echo "- - -"; return; }
    { grep -v timeout "$1" || true; } | sort -n | awk '{ a[NR] = $1 }
        END { if (NR == 0) { print "- - -"; exit }
              print a[1], (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[NR] }'
}

# The ratio of the medians of two "min median max" lines, as "1.23x"; empty
# when the second is not above zero.
median_ratio() {
    awk -v a="$(echo "$1" | cut -d' ' -f2)" -v b="$(echo "$2" | cut -d' ' -f2)" \
        'BEGIN { if (b > 0) printf "%.2fx", a / b }'
}

# One row of a table of figures from folder $1: the label $3, min, median
# and max of file $2, the ratio of its median to that of file $4 when given,
# then every figure.
figure_row() {
    local dir=$1 file=$2 label=$3 peer=${4:-} s ratio=""
    s=$(stats "$dir/$file")
    if [ -n "$peer" ]; then
        ratio=$(median_ratio "$s" "$(stats "$dir/$peer")")
    fi
    printf '%-46s %7s %7s %7s   %s  %s\n' "$label" $s "$ratio" "$(tr '\n' ' ' 2>/dev/null <"$dir/$file")"
}
