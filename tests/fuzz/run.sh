#!/bin/sh
# Builds a fuzz target over the profile file and the journal with clang's
# libFuzzer and runs it for a bounded time:
# run.sh <source folder> <work folder> [seconds] [target, ProfileFuzz by default].
set -eu
source_dir=$1
work=$2
seconds=${3:-30}
target=${4:-ProfileFuzz}
compiler=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$compiler" ]; then
    echo "clang++ not found; fuzzing skipped"
    exit 77
fi
mkdir -p "$work/corpus"
"$compiler" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$source_dir/platform" -I"$source_dir/engine" \
    "$source_dir/tests/fuzz/$target.cpp" "$source_dir"/platform/*.cpp "$source_dir"/engine/Journal*.cpp "$source_dir/engine/FileIdentity.cpp" \
    -licuuc -o "$work/fuzz"
cp "$source_dir"/tests/fuzz/seeds/profile/* "$source_dir"/tests/fuzz/seeds/journal/* "$work/corpus/" 2>/dev/null || true
# The files each input is written to: on tmpfs where there is one, so that
# the saves' fsync costs nothing.
KIRABO_FUZZ_SCRATCH=$(mktemp -d /dev/shm/kirabo-fuzz-XXXXXX 2>/dev/null || mktemp -d)
export KIRABO_FUZZ_SCRATCH
trap 'rm -rf "$KIRABO_FUZZ_SCRATCH"' EXIT
"$work/fuzz" -max_total_time="$seconds" -artifact_prefix="$work/" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -error_exitcode=1 -timeout_exitcode=1 \
    -print_final_stats=1 "$work/corpus"
