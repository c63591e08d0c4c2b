#!/usr/bin/env bash
# Runs a program the way a person does from a terminal with no display and
# checks each answer's exit code and output:
#   command-line.sh PROGRAM EXPECTED-VERSION
# PROGRAM is velmora or velmora-share (a path); EXPECTED-VERSION what
# --version must print after the program's name.
set -uo pipefail

program=$1
version=$2
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0

# run ARGUMENTS...: runs the program without a display; sets status, out, err.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$program" "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

fail() {
    echo "FAIL [$name $case_name]: $*"
    echo "  exit $status; stdout: ${out:0:400}"
    echo "  stderr: ${err:0:400}"
    failures=$((failures + 1))
}

# expect CASE-NAME STATUS ARGUMENTS... then checks on $out and $err.
check_help() {
    [ "$status" = 0 ] || fail "exit $status, not 0"
    [[ "$out" == *"Usage:"*"$name [OPTION"* ]] || fail "no usage line"
    [[ "$out" == *"--version"* && "$out" == *"--help"* ]] || fail "help does not list --help and --version"
    [[ "$out" == *"Exit status:"*"2  the command line was not understood"* ]] || fail "help does not give the exit codes"
    [ -z "$err" ] || fail "wrote to stderr"
}

for case_name in --help -h; do
    run "$case_name"
    check_help
done

case_name=--version
run --version
[ "$status" = 0 ] || fail "exit $status, not 0"
[ "$out" = "$name $version" ] || fail "printed '$out', not '$name $version'"
[ -z "$err" ] || fail "wrote to stderr"

# An option it does not have, alone or among good ones: one line, exit 2.
for words in "--frobnicate" "--version --frobnicate" "-x"; do
    case_name="$words"
    read -ra arguments <<<"$words"
    run "${arguments[@]}"
    offending=${arguments[${#arguments[@]}-1]}
    [ "$status" = 2 ] || fail "exit $status, not 2"
    [ -z "$out" ] || fail "wrote to stdout"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "not exactly one line on stderr"
    [[ "$err" == "$name: unknown option $offending. Try '$name --help'." ]] || fail "unexpected message"
done

# Without options it wants its window, and there is no display to open it on.
case_name="no display"
run
[ "$status" = 1 ] || fail "exit $status, not 1"
[[ "$err" == *"$name: cannot open the display"* ]] || fail "does not say that the display cannot be opened"

if [ "$name" = velmora ]; then
    case_name="a file name"
    run notes.txt
    [ "$status" = 2 ] || fail "exit $status, not 2"
    [[ "$err" == "velmora: unexpected argument notes.txt: velmora opens no files. Try 'velmora --help'." ]] ||
        fail "unexpected message"
fi

[ "$failures" = 0 ] && echo "$name: every command line answered as expected"
exit $((failures > 0))
