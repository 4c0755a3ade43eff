#!/usr/bin/env bash
# Writes cli/startup-order.txt: the functions of kelvor-cli that the one-point commands run, which
# the link (with LLVM's lld) places side by side, so that a start maps a few stretches of the
# program instead of touching a page in every part of it. The list is callgrind's: every function
# of the program it saw called (mangled names) while the commands below ran, sorted. A name the
# program no longer has is ignored by the linker, and a new function that is missing from the list
# only lies elsewhere: a stale list costs speed, never correctness. Run it after changes to what
# the start does, from a build of the bench preset, and commit the list.
# Usage: bench/startup_order.sh [KELVOR_CLI]   (default build/bench/bin/kelvor-cli)
# Needs valgrind (Debian package of that name).
set -euo pipefail
command -v valgrind >/dev/null || { echo "bench/startup_order.sh: valgrind is not installed" >&2; exit 2; }
cli=$(readlink -f "${1:-build/bench/bin/kelvor-cli}")
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/cli/startup-order.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
point=(--lat 39.9 --lon 116.3 --date 2026-01-01)
runs=(
  "field ${point[*]}"
  "--format json field ${point[*]}"
  "--format csv field ${point[*]}"
  "declination --lat 39.9 --lon 116.3 --month 2026-01"
  "geoid --lat 39.9 --lon 116.3"
)
# The program's own functions (those of the C library are not the link's to place).
nm --defined-only --format=just-symbols "$cli" | LC_ALL=C sort -u >"$work/defined"
i=0
for run in "${runs[@]}"; do
  i=$((i + 1))
  # shellcheck disable=SC2086 # each run is a list of words
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$i.out" "$cli" $run \
    >/dev/null 2>"$work/$i.log" || { cat "$work/$i.log" >&2; exit 1; }
done
{
  echo "# The functions kelvor-cli runs for one point (field as text, JSON and CSV, declination,"
  echo "# geoid), placed together by the link: written by bench/startup_order.sh, do not edit."
  # Callgrind names a function once with its number ("fn=(12) name"), then by the number alone;
  # recursion levels carry a suffix ('2).
  cat "$work"/*.out | sed -nE "s/^c?fn=\([0-9]+\) (.*)$/\1/p" | sed -E "s/'[0-9]+$//" |
    LC_ALL=C sort -u | LC_ALL=C comm -12 - "$work/defined"
} >"$out"
echo "bench/startup_order.sh: $(grep -vc '^#' "$out") functions in $out"
