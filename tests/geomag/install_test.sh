#!/usr/bin/env bash
# libkelvor as a user of the library meets it: installs the build into a new prefix, checks what a
# library installs (soname, exported symbols, headers, CMake package, pkg-config file), builds
# examples/ out of tree through find_package(Kelvor) and through pkg-config, and compares their
# dates with kelvor-cli's.
# Usage: install_test.sh BUILD_DIR EXAMPLES_DIR CMAKE CXX MAKE_PROGRAM [CXX_FLAGS]
set -euo pipefail
build=$1 examples=$2 cmake=$3 cxx=$4 make_program=$5 flags=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name kelvor.pc -path '*/pkgconfig/*')")/..
libdir=$(realpath "$libdir")
for file in include/kelvor/calendar.h include/kelvor/bearing.h include/kelvor/error.h include/kelvor/export.h \
  include/kelvor/version.h include/kelvor/catalogue.h include/kelvor/field.h include/kelvor/geodesy.h \
  include/kelvor/grid.h; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for file in libkelvor.so libkelvor.so.1 cmake/Kelvor/KelvorConfig.cmake \
  cmake/Kelvor/KelvorConfigVersion.cmake cmake/Kelvor/KelvorTargets.cmake; do
  [ -e "$libdir/$file" ] || fail "$(basename "$libdir")/$file is not installed"
done
[ "$(readlink "$libdir/libkelvor.so")" = libkelvor.so.1 ] || fail "libkelvor.so does not link to the soname"
soname=$(objdump -p "$libdir/libkelvor.so.1" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libkelvor.so.1 ] || fail "soname is '$soname', expected libkelvor.so.1"
# Only the library's own interface is exported: no symbol of the engine or the field-model library
# it is built on, none of its details.
# Every exported symbol also carries the version node of soname 1.
symbols=$(nm -D --defined-only "$libdir/libkelvor.so.1" | c++filt | awk '$2 != "A" {$1 = ""; $2 = ""; print}')
leaked=$(grep -v -e '^  kelvor::geomag::' -e '^  typeinfo for kelvor::geomag::' \
  -e '^  typeinfo name for kelvor::geomag::' -e '^  vtable for kelvor::geomag::' <<<"$symbols" || true)
[ -z "$leaked" ] || fail "symbols exported beside the API: $leaked"
unversioned=$(grep -v '@@KELVOR_1$' <<<"$symbols" || true)
[ -z "$unversioned" ] || fail "symbols without the version node KELVOR_1: $unversioned"

# Out of tree, through the CMake package.
"$cmake" -S "$examples" -B "$work/cmake-build" -G Ninja -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "examples do not configure"; }
"$cmake" --build "$work/cmake-build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "examples do not build through find_package"; }
# Through pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
for example in dates point; do
  "$cxx" $flags "$examples/$example.cpp" -o "$work/$example-pc" $(pkg-config --cflags --libs kelvor) ||
    fail "$example does not build through pkg-config"
done
[ "$(pkg-config --modversion kelvor)" = "$("$build/bin/kelvor-cli" --version | awk '{print $2}')" ] ||
  fail "pkg-config's version is not kelvor-cli's"

# Both programs give kelvor-cli's decimal years to the last digit, and the library's refusal.
for range in "2024-01-31 2024-12-31 1m" "1900-01-01 1900-03-01 7d" "2000-02-29 2016-02-29 4y"; do
  read -r from to step <<<"$range"
  "$build/bin/kelvor-cli" --format csv series --lat 0 --lon 0 --from "$from" --to "$to" \
    --step "$step" | awk -F, 'NR > 1 {print $5}' >"$work/cli"
  for program in "$work/cmake-build/dates" "$work/dates-pc"; do
    LD_LIBRARY_PATH=$libdir "$program" "$from" "$to" "$step" | awk -F, 'NR > 1 {print $2}' >"$work/lib" ||
      fail "$(basename "$program") $range failed"
    cmp -s "$work/cli" "$work/lib" || fail "$(basename "$program") $range: $(diff "$work/cli" "$work/lib" | head -3)"
  done
done
# The point example gives kelvor-cli field's numbers to the last bit, through either build.
for place in "39.9 116.3 2026-06-01" "-77.85 166.67 1957-03-01" "64.1 -21.9 2011-12-31"; do
  read -r lat lon date <<<"$place"
  "$build/bin/kelvor-cli" --format json field --lat "$lat" --lon "$lon" --date "$date" >"$work/cli.json"
  for program in "$work/cmake-build/point" "$work/point-pc"; do
    LD_LIBRARY_PATH=$libdir "$program" "$lat" "$lon" "$date" "$build/bin" >"$work/point.csv" ||
      fail "$(basename "$program") $place failed"
    python3 - "$work/cli.json" "$work/point.csv" <<'PY' || fail "$(basename "$program") $place differs from kelvor-cli"
import json, math, sys
cli = json.load(open(sys.argv[1]))
lib = dict(line.rstrip("\n").split(",", 1) for line in open(sys.argv[2]))
assert lib.pop("model") == cli["model"]["key"], "model"
for key, text in lib.items():
    value, expected = float(text), cli.get(key)
    if expected is None:  # the CLI writes null where no number is claimed
        assert math.isnan(value), key
    else:
        assert value == expected, (key, value, expected)
PY
  done
done
LD_LIBRARY_PATH=$libdir "$work/cmake-build/column" 20000 "$build/bin" | grep -q '^20000 points: declination' ||
  fail "the column example does not run"

status=0
message=$(LD_LIBRARY_PATH=$libdir "$work/dates-pc" 2021-01-01 2020-01-01 1d 2>&1) || status=$?
[ "$status" = 1 ] && [ "$message" = "dates: the end date 2020-01-01 is before the start date 2021-01-01 (invalid_argument)" ] ||
  fail "a reversed range gave status $status and '$message'"

[ "$failures" = 0 ] || exit 1
echo "the installed library builds and agrees with kelvor-cli"
