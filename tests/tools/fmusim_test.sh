#!/usr/bin/env bash
# Runs the command-line master against the toy unit: a normal run with inputs,
# an archive, and the error paths (missing column, wrong FMU, failing step).
set -u
fmusim=$1 toylib=$2 desc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0 pass=0
check() { if [ "$1" = 0 ]; then pass=$((pass+1)); else echo "FAILED: $2"; fail=$((fail+1)); fi; }

mkdir -p "$work/toy/binaries/linux64" "$work/toy/resources"
cp "$toylib" "$work/toy/binaries/linux64/toy.so"
cp "$desc" "$work/toy/modelDescription.xml"
printf 'time,u\n0,0\n1,2\n' > "$work/ramp.csv"

# u = 2t, so y = t^2: exact for the toy's integration of a linear input.
"$fmusim" "$work/toy" --stop 1 --step 0.25 --inputs "$work/ramp.csv" --outputs "$work/out.csv" --quiet
check $? "plain run"
awk -F, 'NR>1 { if (($2 - $1*$1)^2 > 1e-24) bad=1 } END { exit bad || NR != 6 }' "$work/out.csv"
check $? "outputs follow y = t^2 on five rows"

(cd "$work/toy" && zip -qr "$work/toy.fmu" .)
"$fmusim" "$work/toy.fmu" --stop 0.5 --step 0.1 --outputs "$work/out2.csv" --quiet
check $? "run from an archive"
[ "$(wc -l < "$work/out2.csv")" = 7 ]
check $? "archive run has 6 rows"

printf 'time,v\n0,0\n' > "$work/bad.csv"
"$fmusim" "$work/toy" --inputs "$work/bad.csv" --quiet 2> "$work/err1"; rc=$?
[ $rc -ne 0 ] && grep -q 'input column "v" names no variable' "$work/err1"
check $? "missing input column"

"$fmusim" "$work/nothing.fmu" 2> "$work/err2"; rc=$?
[ $rc -ne 0 ] && grep -q 'no FMU at' "$work/err2"
check $? "wrong FMU path"

printf 'time,u\n0,0\n1,1000\n' > "$work/big.csv"
"$fmusim" "$work/toy" --stop 1 --step 0.1 --inputs "$work/big.csv" --quiet 2> "$work/err3"; rc=$?
[ $rc -ne 0 ] && grep -q 'too large' "$work/err3" && grep -q 'fmi2DoStep from t = ' "$work/err3"
check $? "failing step is reported with the unit's log"

"$fmusim" "$work/toy" --start 1 --stop 0 2> "$work/err4"; rc=$?
[ $rc -ne 0 ] && grep -q 'stop time lies before the start time' "$work/err4"
check $? "stop before start"

echo "$pass passed, $fail failed"
[ $fail = 0 ]
