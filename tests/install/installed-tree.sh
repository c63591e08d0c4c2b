#!/usr/bin/env bash
# Installs the build folder into a staging root under $TMPDIR, as a package
# build does (`cmake --install BUILD --prefix /usr` with DESTDIR), and checks
# the installation:
#   installed-tree.sh CMAKE BUILD-DIR APPLICATION-ID EXPECTED-VERSION data LIBDIR
#     every file in its place; desktop entries, AppStream metadata, polkit
#     action and icons pass their validators
#   installed-tree.sh CMAKE BUILD-DIR APPLICATION-ID EXPECTED-VERSION programs LIBDIR
#     the installed programs read the installed launch configuration, and
#     the application starts from its installed module
#   installed-tree.sh CMAKE BUILD-DIR APPLICATION-ID EXPECTED-VERSION defaults LIBDIR
#     on a desktop where nothing else opens files, the installation makes
#     itself the default program of no file type
# LIBDIR is the library folder below the prefix (lib, lib/x86_64-linux-gnu);
# EXTENSION-DIR (after LIBDIR, for data) the file manager's extension folder.
set -uo pipefail

cmake=$1
build=$2
id=$3
version=$4
check=$5
libdir=$6
extensiondir=${7:-}
root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install.XXXXXX")
trap 'rm -rf -- "$root"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >"$root.log" 2>&1; then
    cat "$root.log"
    rm -f "$root.log"
    echo "FAIL: cmake --install"
    exit 1
fi
rm -f "$root.log"
usr="$root/usr"

check_data() {
    local expected=(
        bin/velmora
        bin/velmora-share
        "$libdir/velmora/libvelmora-app.so"
        "$extensiondir/libvelmora-share-nautilus.so"
        share/velmora/Info.json
        "share/applications/$id.desktop"
        "share/applications/$id.Share.desktop"
        "share/icons/hicolor/scalable/apps/$id.svg"
        "share/icons/hicolor/symbolic/apps/$id-symbolic.svg"
        "share/metainfo/$id.metainfo.xml"
        share/polkit-1/actions/org.velmora.review-clients.policy
    )
    local file listing
    for file in "${expected[@]}"; do
        [ -f "$usr/$file" ] || fail "$file is not installed"
    done
    # Nothing else: no test program, no build leftovers.
    listing=$(cd "$root" && find . -type f | sed 's|^\./usr/||' | sort)
    local wanted
    wanted=$(printf '%s\n' "${expected[@]}" | sort)
    [ "$listing" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$listing"))"
    for file in bin/velmora bin/velmora-share; do
        [ -x "$usr/$file" ] || fail "$file is not executable"
    done

    local output status
    for file in "$usr"/share/applications/*.desktop; do
        output=$(desktop-file-validate "$file" 2>&1)
        status=$?
        echo "desktop-file-validate $(basename "$file"): ${output:-no remarks}"
        if [ "$status" -ne 0 ] || grep -qE '(error|warning):' <<<"$output"; then
            fail "desktop-file-validate $(basename "$file")"
        fi
    done
    grep -qx "Icon=$id" "$usr/share/applications/$id.desktop" || fail "the application's entry does not name its icon"
    grep -qx 'Exec=velmora-share %U' "$usr/share/applications/$id.Share.desktop" ||
        fail "the share tool's entry does not take files and addresses"

    if ! output=$(appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" 2>&1); then
        fail "appstreamcli validate"
    fi
    echo "appstreamcli validate --no-net $id.metainfo.xml:"
    echo "$output"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$usr/share/metainfo/$id.metainfo.xml" ||
        fail "the metadata does not launch the application's entry"
    grep -q "<release version=\"${version% (*}\"" "$usr/share/metainfo/$id.metainfo.xml" ||
        fail "the metadata's release is not the short version ${version% (*}"

    # The action against polkit's own DTD when polkit is installed, else
    # at least well-formed. Never from the network.
    local policy="$usr/share/polkit-1/actions/org.velmora.review-clients.policy"
    local dtd=/usr/share/polkit-1/policyconfig-1.dtd
    if [ -f "$dtd" ]; then
        output=$(xmllint --noout --nonet --dtdvalid "$dtd" "$policy" 2>&1) || fail "xmllint --dtdvalid $dtd"
        echo "xmllint --dtdvalid $dtd: ${output:-valid}"
    else
        output=$(xmllint --noout --nonet "$policy" 2>&1) || fail "xmllint (well-formedness)"
        echo "xmllint (no polkit DTD here, well-formedness only): ${output:-well-formed}"
    fi
    for file in "$usr"/share/icons/hicolor/*/apps/*.svg; do
        xmllint --noout --nonet "$file" || fail "$(basename "$file") is not well-formed"
    done
}

check_programs() {
    local output status
    for program in velmora velmora-share; do
        output=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$usr/bin/$program" --version 2>&1)
        status=$?
        echo "$usr/bin/$program --version: $output (exit $status)"
        [ "$status" = 0 ] && [ "$output" = "$program $version" ] ||
            fail "installed $program --version printed '$output' (exit $status), not '$program $version'"
    done

    # Started for its window without a display: it reads the installed
    # launch configuration first, then finds no display.
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY G_MESSAGES_DEBUG=velmora timeout 60 "$usr/bin/velmora" 2>&1)
    status=$?
    echo "$usr/bin/velmora without a display (exit $status):"
    echo "$output"
    [ "$status" = 1 ] || fail "exit $status, not 1"
    grep -qF "Launch configuration $usr/share/velmora/Info.json" <<<"$output" ||
        fail "it did not read $usr/share/velmora/Info.json"
    grep -qF "velmora: cannot open the display" <<<"$output" || fail "it did not say that there is no display"

    # On the display: it starts the application from the installed module.
    G_MESSAGES_DEBUG=velmora "$usr/bin/velmora" >"$root/started.log" 2>&1 &
    local pid=$! i
    for ((i = 0; i < 600; i++)); do
        grep -q "Application module .* started" "$root/started.log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    output=$(cat "$root/started.log")
    echo "$usr/bin/velmora on the display:"
    echo "$output"
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    else
        fail "it ended on the display"
    fi
    grep -qF "Application module $usr/$libdir/velmora/libvelmora-app.so started" <<<"$output" ||
        fail "it did not start $usr/$libdir/velmora/libvelmora-app.so"

    # Without the installed file it has nothing to read: the version above
    # came from that file.
    rm "$usr/share/velmora/Info.json"
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$usr/bin/velmora" --version 2>&1)
    status=$?
    echo "without share/velmora/Info.json, velmora --version (exit $status):"
    echo "$output"
    grep -qx "velmora 0 (0)" <<<"$output" || fail "it printed a version without a launch configuration"
    grep -qF "No launch configuration" <<<"$output" || fail "it did not warn about the missing launch configuration"
}

# Types a share target could be offered for: what people share most, and
# the catch-all of any file.
shared_types=(
    application/octet-stream application/pdf application/zip application/json application/xml application/rtf
    application/msword application/vnd.openxmlformats-officedocument.wordprocessingml.document
    application/vnd.openxmlformats-officedocument.spreadsheetml.sheet
    application/vnd.openxmlformats-officedocument.presentationml.presentation
    application/vnd.oasis.opendocument.text application/vnd.oasis.opendocument.spreadsheet
    application/vnd.oasis.opendocument.presentation
    text/plain text/markdown text/csv text/html text/calendar text/vcard
    image/png image/jpeg image/gif image/webp image/heif image/heic image/avif image/tiff image/bmp image/svg+xml
    audio/mpeg audio/ogg audio/flac audio/x-wav video/mp4 video/webm video/quicktime
    x-scheme-handler/http x-scheme-handler/https
)

check_defaults() {
    # A desktop that knows only the installed tree, with a home of its own
    # and no choices made in it, its entries indexed as a package's
    # installation indexes them (GIO finds types through that index). GIO
    # passes over an entry whose program is not in PATH; installed, ours are.
    local desktop="$root/desktop" output status type types
    mkdir -p "$desktop/home" "$desktop/config" "$desktop/data/applications" "$desktop/config-dirs"
    update-desktop-database "$usr/share/applications" || fail "update-desktop-database"
    desktop_gio() {
        env PATH="$usr/bin:$PATH" HOME="$desktop/home" XDG_CONFIG_HOME="$desktop/config" \
            XDG_DATA_HOME="$desktop/data" XDG_CONFIG_DIRS="$desktop/config-dirs" XDG_DATA_DIRS="$usr/share" \
            XDG_CURRENT_DESKTOP=GNOME gio "$@" 2>&1
    }

    # That desktop sees an entry that claims a type: the share tool's own
    # with one type of the test's added.
    { sed '/^MimeType=/d' "$usr/share/applications/$id.Share.desktop"
      echo "MimeType=application/x-velmora-test;"; } >"$desktop/data/applications/velmora-test.desktop"
    update-desktop-database "$desktop/data/applications" || fail "update-desktop-database (the test's entry)"
    output=$(desktop_gio mime application/x-velmora-test)
    grep -q "^Default application .*velmora-test.desktop" <<<"$output" ||
        fail "the test's desktop does not see an entry that claims a type:
$output"

    # The shared types, and any the share tool's entry lists.
    types=("${shared_types[@]}")
    mapfile -t -O "${#types[@]}" types < <(sed -n 's/^MimeType=//p' "$usr/share/applications/$id.Share.desktop" |
        tr ';' '\n' | sed '/^$/d')
    for type in "${types[@]}"; do
        output=$(desktop_gio mime "$type")
        status=$?
        if [ "$status" -ne 0 ]; then
            fail "gio mime $type (exit $status): $output"
        elif grep -q "$id" <<<"$output"; then
            fail "installed, Velmora is offered for $type:
$output"
        fi
    done
    echo "gio mime on the installed tree alone: no default of ours for ${#types[@]} types"
}

case "$check" in
    data) check_data ;;
    programs) check_programs ;;
    defaults) check_defaults ;;
    *) echo "unknown check $check" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "installed tree: $check passed"
exit $((failures > 0))
