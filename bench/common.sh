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
