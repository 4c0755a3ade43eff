#!/usr/bin/env bash
# One point from a fresh process, start to exit, with hyperfine: kelvor-cli field against the
# floor (bench/start_floor.c, the same files opened and one number printed, in plain C), in
# rounds that alternate the two so that a slow spell of a shared machine falls on both; prints
# each round's medians and their ratio, then the median of the rounds.
# Usage: bench/startup.sh [KELVOR_CLI [FLOOR [ROUNDS]]]
#   defaults: build/bench/bin/kelvor-cli, build/bench/bin/kelvor_start_floor, 5 rounds.
# A second kelvor-cli to compare (an earlier build) may be given as BEFORE=path.
# Needs hyperfine and python3 (Debian packages of those names).
set -euo pipefail
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "bench/startup.sh: $tool is not installed" >&2; exit 2; }
done
cli=${1:-build/bench/bin/kelvor-cli}
floor=${2:-build/bench/bin/kelvor_start_floor}
rounds=${3:-5}
data=$(dirname "$(readlink -f "$cli")")
point="field --lat 39.9 --lon 116.3 --date 2026-01-01"
commands=("$floor $data" "$cli $point")
[ -n "${BEFORE:-}" ] && commands+=("$BEFORE $point")
json=$(mktemp)
trap 'rm -f "$json"' EXIT
medians=()
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 20 --runs 300 --style none --export-json "$json" "${commands[@]}" >/dev/null 2>&1
  line=$(python3 - "$json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
ms = [statistics.median(r["times"]) * 1e3 for r in results]
print(" ".join(f"{m:.3f}" for m in ms), f"{ms[1] / ms[0]:.2f}")
PY
)
  echo "round $round: floor, kelvor-cli${BEFORE:+, before} (median ms), kelvor-cli / floor: $line"
  medians+=("$line")
done
printf '%s\n' "${medians[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
cols = list(zip(*rows))
names = ["floor ms", "kelvor-cli ms"] + (["before ms"] if len(cols) > 3 else []) + ["ratio"]
print("median of rounds: " + ", ".join(f"{n} {statistics.median(c):.3f}" for n, c in zip(names, cols)))
'
