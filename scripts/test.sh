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

section() { printf '\n=== %s\n' "$*"; }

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
fi

section "build (AddressSanitizer + UndefinedBehaviorSanitizer, suites without a display)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_UBSAN=OFF -DVELMORA_GUI=OFF
cmake --build build-asan -j"$jobs"

section "tests without a display under sanitizers"
# Leak checking stays on: GLib, GIO and libsecret keep what they cache
# reachable, so LeakSanitizer reports only real leaks.
if ! scripts/with-test-env.sh ctest --test-dir build-asan --output-on-failure -j"$jobs"; then
    failed+=("sanitizer tests")
fi

if [ ${#failed[@]} -ne 0 ]; then
    section "FAILED: ${failed[*]}"
    exit 1
fi
section "all tests passed"
