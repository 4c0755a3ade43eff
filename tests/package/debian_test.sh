#!/usr/bin/env bash
# The source package in debian/, as Debian would take it: scripts/debian-package builds it with
# dpkg-buildpackage; lintian must report no error and no warning on any of its packages; the
# autopkgtests of debian/tests/ pass against the built packages with the null runner (which
# installs them on this machine; those it installs are purged again at the end); and a second
# build, from another directory in another time zone and locale, gives the same bytes.
# Usage: debian_test.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath "$(mktemp -d)")
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
installed_here=()
cleanup() {
  if [ ${#installed_here[@]} -gt 0 ]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq \
      -o DPkg::Lock::Timeout=600 "${installed_here[@]}" >/dev/null 2>&1 ||
      echo "debian_test.sh: could not purge ${installed_here[*]}" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== dpkg-buildpackage (scripts/debian-package)"
"$source_dir/scripts/debian-package" >"$work/files"
cat "$work/files"
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
expected=(kelvor_${version}_${arch}.deb kelvor-data_${version}_all.deb libkelvor1_${version}_${arch}.deb
  libkelvor-dev_${version}_${arch}.deb kelvor-gis_${version}_${arch}.deb)
out=$(dirname "$(sed -n 1p "$work/files")")
for name in "${expected[@]}"; do
  [ -f "$out/$name" ] || fail "dpkg-buildpackage made no $name"
done
[ "$failures" -eq 0 ] || exit 1
# Copied, for the second build replaces build/debian/.
mkdir "$work/first"
cp "$out"/*.deb "$work/first/"

echo "== The same files as the packages of scripts/package"
# When the CPack packages of this version are in build/package/ (ctest --preset package makes
# them first), each package from debian/ holds the same files, links and modes, but for what
# debhelper adds (lintian's overrides) and the name of the CMake package's file of the build type.
# file_list DEB: the package's files and links with their modes, one a line, sorted.
file_list() {
  dpkg-deb -c "$1" |
    awk '$1 !~ /^d/ && $6 !~ /^\.\/usr\/share\/lintian\// { $2 = $3 = $4 = $5 = ""; $0 = $0; $1 = $1; print }' |
    sed 's|/KelvorTargets-[a-z]*\.cmake$|/KelvorTargets-CONFIG.cmake|' | sort
}
for name in kelvor kelvor-data libkelvor1 libkelvor-dev kelvor-gis; do
  cpack_deb=$(find "$source_dir/build/package" -maxdepth 1 -name "${name}_${version}_*.deb" 2>/dev/null || true)
  [ -n "$cpack_deb" ] || { echo "no ${name}_${version} in build/package/: not compared"; continue; }
  file_list "$cpack_deb" >"$work/list.cpack"
  file_list "$out/$(basename "$cpack_deb")" >"$work/list.debian"
  cmp -s "$work/list.cpack" "$work/list.debian" ||
    fail "$name from debian/ holds other files than scripts/package's: $(diff "$work/list.cpack" "$work/list.debian")"
done

echo "== lintian"
lintian --fail-on error,warning "$out"/*.changes || fail "lintian reports errors or warnings"

echo "== autopkgtest (null runner)"
for name in kelvor kelvor-data libkelvor1 libkelvor-dev kelvor-gis; do
  [ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" = "install ok installed" ] ||
    installed_here+=("$name")
done
packages=()
for name in "${expected[@]}"; do packages+=("$work/first/$name"); done
# The tests need only debian/ of the source tree (the whole tree would be copied, builds and all).
mkdir "$work/tree"
cp -r "$source_dir/debian" "$work/tree/"
"${as_root[@]}" autopkgtest "${packages[@]}" "$work/tree/" -- null >"$work/autopkgtest.log" 2>&1 ||
  fail "autopkgtest: $(sed -n '/@@@ summary/,$p' "$work/autopkgtest.log")"
sed -n '/@@@ summary/,/^autopkgtest.*resetting/p' "$work/autopkgtest.log"

echo "== Reproducible: a second build elsewhere"
epoch=$(cd "$source_dir" && dpkg-parsechangelog -S Timestamp)
if [ "${KELVOR_REPRODUCIBLE_CHECK:-0}" != 1 ]; then
  # A whole second build: ./scripts/check-packages asks for it (CI's time goes elsewhere).
  echo "(the second build runs with KELVOR_REPRODUCIBLE_CHECK=1: ./scripts/check-packages)"
elif ! (cd "$source_dir" && TMPDIR=$work TZ=Asia/Shanghai LC_ALL=de_DE.UTF-8 \
  ./scripts/debian-package >"$work/files2" 2>"$work/build2.log"); then
  fail "the second build failed: $(tail -n 20 "$work/build2.log")"
else
  for deb in "$work"/first/*.deb; do
    if ! cmp "$deb" "$out/$(basename "$deb")"; then
      if command -v diffoscope >/dev/null; then
        diffoscope --text "$work/diffoscope" "$deb" "$out/$(basename "$deb")" >/dev/null 2>&1 || true
        sed -n 1,200p "$work/diffoscope" >&2
      fi
      fail "two builds of $(basename "$deb") differ"
    fi
  done
fi
# Every member is dated by the changelog's entry, not by the build.
stamp=$(date -u -d "@$epoch" '+%F %T')
for deb in "$work"/first/*.deb; do
  dpkg-deb --fsys-tarfile "$deb" | tar -tv --utc --full-time | awk '{ print $4, $5, $6 }'
done >"$work/times"
awk -v stamp="$stamp" '$1 " " $2 > stamp' "$work/times" | grep . &&
  fail "members dated after the changelog's entry, $stamp (above)"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "The source package built and passed lintian and its autopkgtests."
