#!/usr/bin/env bash
# The velmora program is a small launcher; the application is its module:
#   launcher.sh PROGRAM HELPER_FOLDER
# PROGRAM is the built velmora, its module beside it; HELPER_FOLDER is where
# the web engine starts its helper programs from. Checks that the program
# itself needs none of the web engine, keyring, HTTP client or polkit
# libraries, that it really starts the application from its module, and
# that without a usable module or web engine helper it fails at once with a
# clear message.
set -uo pipefail

program=$1
helpers=${2:-}
[ -n "$program" ] && [ -d "$helpers" ] || { echo "usage: $0 PROGRAM HELPER_FOLDER" >&2; exit 2; }
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0

fail() {
    echo "FAIL [$case_name]: $*"
    failures=$((failures + 1))
}

case_name="needed libraries"
needed=$(readelf -d "$program" | grep NEEDED)
echo "$needed"
grep -q 'libgtk-4' <<<"$needed" || fail "does not need GTK"
for library in webkit javascriptcore soup secret curl polkit icu crypto; do
    grep -qi "$library" <<<"$needed" && fail "needs $library"
done

case_name="module exports"
module="$(dirname "$program")/libvelmora-app.so"
exported=$(nm -D --defined-only "$module" | awk '{ print $3 }')
[ "$exported" = velmora_app_module_start ] || fail "the module exports more than its entry: ${exported:0:300}"

# start PROGRAM: runs it on the test display until it says its module
# started (or ends), then ends it; sets status (empty while it ran) and log,
# its output (GLib's debug lines go to stdout).
start() {
    G_MESSAGES_DEBUG=velmora "$1" >"$work/log" 2>&1 &
    local pid=$! i
    status=""
    for ((i = 0; i < 600; i++)); do
        grep -q "Application module .* started" "$work/log" && break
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
    log=$(cat "$work/log")
}

case_name="starts"
start "$program"
[ -z "$status" ] || fail "ended with $status"
grep -qF "Application module $module started" <<<"$log" || fail "did not start its module: ${log:0:600}"

# The program alone in a folder, beside no module, a folder in the module's
# place, a file that is no library, or a library without the entry: exit 1
# with one clear line that says what was found.
mkdir "$work/alone"
cp "$program" "$work/alone/velmora"
libz=$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ { print $NF; exit }')
for case_name in "no module" "a folder" "not a library" "no entry"; do
    rm -rf "$work/alone/libvelmora-app.so"
    case "$case_name" in
        "a folder") mkdir "$work/alone/libvelmora-app.so" ;;
        "not a library") echo "not a library" >"$work/alone/libvelmora-app.so" ;;
        "no entry") ln -s "$libz" "$work/alone/libvelmora-app.so" ;;
    esac
    timeout 60 "$work/alone/velmora" >"$work/out" 2>"$work/err"
    status=$?
    err=$(cat "$work/err")
    [ "$status" = 1 ] || fail "exit $status, not 1"
    grep -qE "^velmora: the application cannot start: .*libvelmora-app\.so" <<<"$err" ||
        fail "no clear message: ${err:0:600}"
    grep -q "velmora-WARNING.*The application module cannot start" <<<"$err" || fail "nothing in the log"
    [ "$case_name" = "no entry" ] && ! grep -q "has no entry velmora_app_module_start" <<<"$err" &&
        fail "does not say that the entry is missing"
    [ "$case_name" = "no module" ] && ! grep -q "libvelmora-app\.so: no such file$" <<<"$err" &&
        fail "does not say that there is no file"
    [ "$case_name" = "a folder" ] && ! grep -q "libvelmora-app\.so: a folder, not a file$" <<<"$err" &&
        fail "does not say that a folder was found"
done

# The web engine's helpers as a broken installation leaves them, seen in a
# mount namespace of the program's own (the folder replaced by a changed
# copy): exit 1 with one clear line that names the helper, before the
# module starts.
engine="$work/engine"
for case_name in "web process helper missing" "web process helper not executable" "network helper missing"; do
    rm -rf -- "$engine"
    cp -a -- "$helpers/." "$engine"
    case "$case_name" in
        "web process helper missing")
            rm -- "$engine/WebKitWebProcess"
            expected="WebKitWebProcess: no such file" ;;
        "web process helper not executable")
            chmod 0644 "$engine/WebKitWebProcess"
            expected="WebKitWebProcess: cannot be run (Permission denied)" ;;
        "network helper missing")
            rm -- "$engine/WebKitNetworkProcess"
            expected="WebKitNetworkProcess: no such file" ;;
    esac
    # As root, or in a user namespace and then as the caller again (a nested
    # one), so that the session bus still knows who it is.
    run_as_caller=("$program")
    namespace=(unshare --mount --propagation private --)
    if [ "$(id -u)" != 0 ]; then
        run_as_caller=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)" -- "$program")
        namespace=(unshare --user --map-root-user --mount --propagation private --)
    fi
    G_MESSAGES_DEBUG=velmora timeout 60 "${namespace[@]}" \
        sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$engine" "$helpers" "${run_as_caller[@]}" \
        >"$work/out" 2>"$work/err"
    status=$?
    err=$(cat "$work/err")
    [ "$status" = 1 ] || fail "exit $status, not 1"
    grep -qxF "velmora: the application cannot start: the web engine's helper $helpers/$expected" <<<"$err" ||
        fail "no clear message: ${err:0:600}"
    grep -q "Application module .* started" "$work/out" "$work/err" && fail "the application started"
done

[ "$failures" = 0 ] && echo "velmora: launcher and module as expected"
exit $((failures > 0))
