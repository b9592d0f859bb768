#!/usr/bin/env bash
# Builds the FMU-state fuzz target with clang (libFuzzer, ASan, UBSan) and runs
# it for a bounded time, seeded with valid images of every slave state.
# Usage: tests/fmi/fuzz/run_fuzz.sh [seconds] [build-dir]
# The seed is fixed (FUZZ_SEED, default 1) so that a run repeats the same inputs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGEARBOX_SANITIZE=ON -DGEARBOX_FUZZ=ON -DGEARBOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 4)" --target fuzz_fmu_state
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allow_user_segv_handler=1:handle_sigfpe=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
FMU_STATE_CORPUS="$corpus" "$build/tests/fmi/fuzz/fuzz_fmu_state" -runs=0 -artifact_prefix="$build/" "$corpus" >/dev/null
"$build/tests/fmi/fuzz/fuzz_fmu_state" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
