#!/usr/bin/env bash
# Builds the "#1" table-reader fuzz target with clang (libFuzzer, ASan, UBSan)
# and runs it for a bounded time on a copy of the seed corpus.
# Usage: tests/tables/fuzz/run_fuzz.sh [seconds] [build-dir]
# The seed is fixed (FUZZ_SEED, default 1) so that a run repeats the same inputs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGEARBOX_SANITIZE=ON -DGEARBOX_FUZZ=ON -DGEARBOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 4)" --target fuzz_text_table
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here"/corpus/* "$corpus"/
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allow_user_segv_handler=1:handle_sigfpe=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/tests/tables/fuzz/fuzz_text_table" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
