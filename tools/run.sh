#!/usr/bin/env bash
# The main job: sets up a fresh Debian machine (installs what is missing),
# builds the Release configuration, runs GEARBOXPLANT.fmu through fmusim on the
# default drive scenario (10 s at a 1 ms communication step, the plausible
# table data packed in the unit), writes the outputs CSV, plots it and prints
# a summary with the integrator's work.
# Usage: tools/run.sh [build-dir] [inputs.csv]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install_dependencies.sh"
build=${1:-$root/build}
inputs=${2:-$root/tools/scenarios/default_drive.csv}
jobs=$(nproc 2>/dev/null || echo 4)
stop=10
step=0.001
# The tolerance and the highest integration order the accuracy figures support
# (README, "Tolerance, accuracy and cost"): at 1e-6 with BDF orders up to 2 no
# output departs from the converged solution by 2 % of its range, and standing
# shafts do not drive the integrator into an event storm as orders 3 to 5 do.
tolerance=1e-6
max_order=2

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target GEARBOXPLANT_fmu fmusim gearbox_scenario

out="$root/out"
mkdir -p "$out"
unit="$build/model/unit/GEARBOXPLANT.fmu"
outputs="$out/gearbox_outputs.csv"
plot="$out/gearbox_outputs.png"

echo "running $unit on $inputs ($stop s at a $step s communication step, tolerance $tolerance, maxOrder $max_order)"
log="$out/fmusim.log"
start_ns=$(date +%s%N)
# Progress and the unit's messages on the terminal, and kept in the log.
"$build/tools/fmusim" "$unit" --start 0 --stop "$stop" --step "$step" --tolerance "$tolerance" \
  --start-value maxOrder="$max_order" --inputs "$inputs" --outputs "$outputs" 2> >(tee "$log" >&2)
end_ns=$(date +%s%N)
wall=$(awk -v a="$start_ns" -v b="$end_ns" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')

# The integrator's work: the same run on the unit linked into gearbox_scenario,
# which reads the unit's solver statistics (the FMI exports do not carry them).
work=$("$build/tools/scenario/gearbox_scenario" "$build/model/unit/GEARBOXPLANT/resources" "$inputs" \
  --stop "$stop" --step "$step" --tolerance "$tolerance" --max-order "$max_order")
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$work"; }

/usr/bin/python3 "$root/tools/plot_outputs.py" "$outputs" "$plot" "$inputs"

rows=$(($(wc -l < "$outputs") - 1))
simulated=$(awk -F, 'END { print $1 }' "$outputs")
echo
echo "== summary"
echo "outputs:              $outputs ($rows rows)"
echo "plot:                 $plot"
echo "simulated time:       $simulated s"
echo "wall time (fmusim):   $wall s (start-up included)"
awk -v s="$simulated" -v w="$wall" 'BEGIN { printf "real-time factor:     %.2f\n", (w > 0 ? s / w : 0) }'
echo "integrator steps:     $(value integrator_steps)"
echo "rhs evaluations:      $(value rhs_evaluations) (Jacobian columns included)"
echo "Jacobian evaluations: $(value jacobians)"
echo "events:               $(value state_events) state events, $(value time_events) time events (sample hits)"
