#!/usr/bin/env bash
# The project's test command: installs what is missing, builds build/ (Debug,
# our code under UndefinedBehaviorSanitizer) and runs every suite inside
# scripts/with-test-env.sh, then builds build-asan/ (AddressSanitizer +
# UndefinedBehaviorSanitizer, every suite that needs no display) and runs
# those the same way. Exits non-zero on any failure.
set -euo pipefail

cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)
failed=()
failed_dirs=()

section() { printf '\n=== %s\n' "$*"; }

# Names each test that failed in build dir $1 with the end of its output, so
# the last lines of a long log say what went wrong.
summarise_failures() {
    local log="$1/Testing/Temporary/LastTest.log" list="$1/Testing/Temporary/LastTestsFailed.log"
    [ -s "$list" ] || return 0
    section "failed in $1"
    cut -d: -f2- "$list" | while IFS= read -r name; do
        echo "--- $name"
        awk -v name="$name" '
            $0 ~ /^[0-9]+\/[0-9]+ Testing: / { current = substr($0, index($0, ": ") + 2); n = 0; inside = 0; next }
            current == name && /^<end of output>/ { inside = 0; for (i = (n > 25 ? n - 25 : 0); i < n; i++) print lines[i]; next }
            current == name && inside { lines[n++] = $0; next }
            current == name && /^Output:$/ { getline; inside = 1 }
        ' "$log"
    done
}

section "dependencies"
scripts/install-deps.sh

# Any finding of a sanitizer ends its process with a report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

section "build (Debug, UndefinedBehaviorSanitizer)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=OFF -DVELMORA_UBSAN=ON -DVELMORA_GUI=ON \
    -DVELMORA_CONTROL_ORIGIN=
cmake --build build -j"$jobs"

section "tests"
if ! scripts/with-test-env.sh ctest --test-dir build --output-on-failure -j4; then
    failed+=("tests")
    failed_dirs+=(build)
fi

section "build (AddressSanitizer + UndefinedBehaviorSanitizer, suites without a display)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_UBSAN=OFF -DVELMORA_GUI=OFF
cmake --build build-asan -j"$jobs"

section "tests without a display under sanitizers"
# Leak checking stays on: GLib, GIO and libsecret keep what they cache
# reachable, so LeakSanitizer reports only real leaks.
if ! scripts/with-test-env.sh ctest --test-dir build-asan --output-on-failure -j"$jobs"; then
    failed+=("sanitizer tests")
    failed_dirs+=(build-asan)
fi

if [ ${#failed[@]} -ne 0 ]; then
    for dir in "${failed_dirs[@]}"; do summarise_failures "$dir"; done
    section "FAILED: ${failed[*]}"
    exit 1
fi
section "all tests passed"
