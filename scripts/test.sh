#!/usr/bin/env bash
# Builds Kirabo and runs every test: once in a normal build, once built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"

run_build() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 900
}

run_build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKIRABO_SANITIZE=ON -DKIRABO_BENCH=OFF
