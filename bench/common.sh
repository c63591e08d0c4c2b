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
