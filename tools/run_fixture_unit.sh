#!/usr/bin/env bash
# Builds the fixture co-simulation unit and the command-line master, then runs the
# unit for 10 s at a 1 ms communication step with a ramped force input. Until the
# gearbox model is built this is the end-to-end run of the whole runtime.
# Usage: tools/run_fixture_unit.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install_dependencies.sh"
build=${1:-$root/build}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target gearbox_fixture_fmu fmusim
out="$root/out"
mkdir -p "$out"
printf 'time,u\n0,0\n2,1\n5,1\n6,-0.5\n10,0\n' > "$out/fixture_inputs.csv"
"$build/tools/fmusim" "$build/tests/fmi/gearbox_fixture.fmu" --start 0 --stop 10 --step 0.001 \
  --inputs "$out/fixture_inputs.csv" --outputs "$out/fixture_outputs.csv"
echo "outputs written to $out/fixture_outputs.csv ($(($(wc -l < "$out/fixture_outputs.csv") - 1)) rows)"
