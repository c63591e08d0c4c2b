#!/usr/bin/env bash
# The run command's fake world started again with the same state folder is
# the same computer: a device signed in at one run is still signed in at the
# next (its tokens, rotated ones too, are accepted) and the authority is the
# same; the folder and its file are private whatever the umask; a state
# file that does not read starts afresh with a warning.
#   fake-world-keeps-sign-in.sh FAKE_WORLD FAKE_COMPUTER
set -uo pipefail

if [ "${1:-}" = --inside ]; then
    # Inside a world: one step of a device, with its tokens in $3.
    step=$2
    tokens=$3
    control=https://control.example.test:8443
    computer=https://computer.example.test:8444
    fetch() { curl --silent --show-error --max-time 60 --noproxy '*' "$@"; }
    token_request() {
        fetch -o "$tokens.answer" -w '%{http_code}' -H 'Accept: application/json' \
            -H 'Content-Type: application/x-www-form-urlencoded' "$@" "$computer/_system/device/token"
    }
    keep_tokens() {
        sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p' "$tokens.answer" >"$tokens.access"
        sed -n 's/.*"refresh_token":"\([^"]*\)".*/\1/p' "$tokens.answer" >"$tokens.refresh"
        [ -s "$tokens.access" ] && [ -s "$tokens.refresh" ]
    }
    # The world's authority is the last certificate of its CA bundle.
    awk '/BEGIN CERTIFICATE/ { block = "" } { block = block $0 "\n" } END { printf "%s", block }' \
        /etc/ssl/certs/ca-certificates.crt | openssl x509 -noout -fingerprint -sha256 >"$tokens.authority" || exit 1
    case "$step" in
        sign-in)
            verifier=$(head -c 32 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')
            challenge=$(printf %s "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n')
            callback=$(fetch -o /dev/null -w '%{redirect_url}' --data "code_challenge=$challenge&state=s&outcome=approve" \
                "$control/ios/sign-in") || exit 1
            code=$(sed -n 's/.*[?&]code=\([^&]*\).*/\1/p' <<<"$callback")
            [ -n "$code" ] || { echo "no code in the callback: $callback"; exit 1; }
            status=$(token_request --data-urlencode grant_type=authorization_code --data-urlencode "code=$code" \
                --data-urlencode "redirect_uri=$control/ios/callback" --data-urlencode client_id=velmora-ios \
                --data-urlencode "code_verifier=$verifier" --data-urlencode "resource=$computer/_system/device")
            [ "$status" = 200 ] && keep_tokens || { echo "sign-in: $status $(cat "$tokens.answer")"; exit 1; }
            ;;
        status)
            fetch -o /dev/null -w '%{http_code}' -H 'Accept: application/json' \
                -H "Authorization: Bearer $(cat "$tokens.access")" "$computer/_system/device/status" >"$tokens.status"
            ;;
        refresh)
            status=$(token_request --data-urlencode grant_type=refresh_token --data-urlencode client_id=velmora-ios \
                --data-urlencode "refresh_token=$(cat "$tokens.refresh")")
            echo "$status" >"$tokens.status"
            [ "$status" != 200 ] || keep_tokens
            ;;
    esac
    exit 0
fi

fake_world=$1
export VELMORA_FAKE_COMPUTER=$2
[ -x "$fake_world" ] && [ -x "$VELMORA_FAKE_COMPUTER" ] || { echo "usage: $0 FAKE_WORLD FAKE_COMPUTER" >&2; exit 2; }
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
state="$work/state/velmora-fake-computer"
tokens="$work/device"
failures=0

fail() {
    echo "FAIL [$case_name]: $*"
    failures=$((failures + 1))
}

# run STEP: one world with the state folder, the device's STEP inside it.
run() {
    "$fake_world" --state "$state" -- "$0" --inside "$1" "$tokens" >"$work/world.log" 2>&1 ||
        { fail "the world did not run $1: $(tail -n 5 "$work/world.log")"; return 1; }
}

case_name="first run"
# The loosest umask: what is kept must be private all the same.
(umask 000 && run sign-in) || exit 1
first_authority=$(cat "$tokens.authority")
[ "$(stat -c %a "$state")" = 700 ] || fail "the state folder is mode $(stat -c %a "$state")"
[ "$(stat -c %a "$state/state.json")" = 600 ] || fail "the state file is mode $(stat -c %a "$state/state.json")"
grep -q 'BEGIN CERTIFICATE' "$state/state.json" || fail "the authority is not kept"
if grep -qF "$(cat "$tokens.access")" "$work/world.log"; then fail "the world's output names a token"; fi

case_name="second run"
run status && [ "$(cat "$tokens.status")" = 200 ] || fail "the access token is refused: $(cat "$tokens.status")"
[ "$(cat "$tokens.authority")" = "$first_authority" ] || fail "the authority changed"
run refresh && [ "$(cat "$tokens.status")" = 200 ] || fail "the refresh token is refused: $(cat "$tokens.status")"

case_name="third run, after a rotation"
run status && [ "$(cat "$tokens.status")" = 200 ] || fail "the rotated access token is refused"
run refresh && [ "$(cat "$tokens.status")" = 200 ] || fail "the rotated refresh token is refused"

case_name="unreadable state"
for damaged in 'not json' '{"issued": 1, "grants": []}' \
    "$(sed 's/"refresh_token": *"[^"]*"/"refresh_token": 7/' "$state/state.json")"; do
    printf '%s' "$damaged" >"$state/state.json"
    run refresh || continue
    grep -q 'starting afresh' "$work/world.log" || fail "no warning for: ${damaged:0:40}"
    [ "$(cat "$tokens.status")" = 400 ] || fail "a device was still signed in after: ${damaged:0:40}"
    [ "$(cat "$tokens.authority")" != "$first_authority" ] || fail "the authority survived: ${damaged:0:40}"
    grep -q 'BEGIN CERTIFICATE' "$state/state.json" || fail "the state was not made afresh"
    [ "$(stat -c %a "$state/state.json")" = 600 ] || fail "the new state file is mode $(stat -c %a "$state/state.json")"
done

[ "$failures" = 0 ] && echo "all passed"
exit "$((failures > 0))"
