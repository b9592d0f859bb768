#!/usr/bin/env bash
# Configure, build and run every test of the unit.
# Usage: tools/test.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install_dependencies.sh"
build=${1:-$root/build}
shift || true
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j "$jobs"
# With GEARBOX_TEST_RESULTS set (a folder), the results go there as a JUnit file.
junit=()
if [ -n "${GEARBOX_TEST_RESULTS:-}" ]; then
  junit=(--output-junit "$(mktemp "$GEARBOX_TEST_RESULTS/ctest-XXXXXX.xml")")
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 "${junit[@]}"
