#!/usr/bin/env bash
# Builds the Debian packages with scripts/package (kelvor, kelvor-data, libkelvor1, libkelvor-dev,
# kelvor-gis) and checks what they install: their control data, their file lists, the files themselves, and
# both programs run from a tree they are unpacked into together, through their links in usr/bin/;
# the AppStream and desktop entries pass their validators. Then the packages are installed beside
# each other in /usr (and purged again at the end): kelvor-cli runs from /usr/bin, and the
# examples of libkelvor-dev build out of tree through find_package and pkg-config and give
# kelvor-cli field's numbers. A second build, of a copy of the source in another directory with
# other file times, time zone and locale, must give the same bytes. lintian must report no error
# in any package.
# Usage: package_test.sh BUILT_KELVOR_CLI   (the build's own kelvor-cli, beside its data files)
set -euo pipefail
# No reader below stops before the end of its input (no head, no grep -q after a pipe): a writer
# ended by SIGPIPE would fail the pipeline at random.
built_cli=$1
# The directory the program names as its own: the real one, as /proc/self/exe gives it.
built_dir=$(dirname "$(realpath "$built_cli")")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath "$(mktemp -d)")
dialog_pid=
# Installing the packages (below) as root, or through sudo without a password.
as_root=()
can_install=yes
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then as_root=(sudo -n); else can_install=no; fi
fi
installed_here=()
cleanup() {
  [ -n "$dialog_pid" ] && kill "$dialog_pid" 2>/dev/null
  if [ ${#installed_here[@]} -gt 0 ]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq \
      -o DPkg::Lock::Timeout=600 "${installed_here[@]}" >/dev/null 2>&1 ||
      echo "package_test.sh: could not purge ${installed_here[*]}" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== Building the packages (scripts/package)"
"$source_dir/scripts/package" >"$work/debs"
cat "$work/debs"
version=$("$built_cli" --version | awk '{print $2}')-1
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# package, then its architecture
packages=("kelvor|$arch" "kelvor-data|all" "libkelvor1|$arch" "libkelvor-dev|$arch" "kelvor-gis|$arch")
declare -A deb
for entry in "${packages[@]}"; do
  name=${entry%%|*}
  file=$(dirname "$(sed -n 1p "$work/debs")")/${name}_${version}_${entry#*|}.deb
  if grep -qxF "$file" "$work/debs"; then
    deb[$name]=$file
  else
    fail "scripts/package made no ${name}_${version}_${entry#*|}.deb"
  fi
done
[ "${#deb[@]}" -eq "${#packages[@]}" ] || { echo "$failures failures" >&2; exit 1; }

echo "== Control data"
v=${version//./\\.}
# package, field, then an extended regular expression its value must match
control_checks=(
  "kelvor|Package|^kelvor$"
  "kelvor|Version|^$v$"
  "kelvor|Architecture|^${arch}$"
  "kelvor|Section|^science$"
  "kelvor|Source|^kelvor$"
  "kelvor|Maintainer|^[^<>]+ <[^<>@]+@[^<>@]+>$"
  "kelvor|Depends|(^|, )libkelvor1 \(= $v\)(,|$)"
  "kelvor|Depends|(^|, )kelvor-data \(= $v\)(,|$)"
  "kelvor|Depends|(^|, )libqt6widgets6( |,|$)"
  "kelvor|Depends|(^|, )libqt6gui6( |,|$)"
  "kelvor|Depends|(^|, )libstdc\+\+6( |,|$)"
  "kelvor|Depends|(^|, )libc6( |,|$)"
  "kelvor|Depends|(^|, )fonts-noto-cjk(,|$)"
  "kelvor|Recommends|(^|, )kelvor-gis \(= $v\)(,|$)"
  "kelvor|Recommends|(^|, )gmt-gshhg-low( |,|$)"
  "kelvor|Recommends|(^|, )ghostscript(,|$)"
  "kelvor|Description|^Magnetic declination calculator$"
  "kelvor-data|Version|^$v$"
  "kelvor-data|Architecture|^all$"
  "kelvor-data|Section|^science$"
  "kelvor-data|Description|^Magnetic declination calculator - field models and geoid$"
  "libkelvor1|Version|^$v$"
  "libkelvor1|Architecture|^${arch}$"
  "libkelvor1|Section|^libs$"
  "libkelvor1|Depends|(^|, )kelvor-data \(= $v\)(,|$)"
  "libkelvor1|Depends|(^|, )libstdc\+\+6( |,|$)"
  "libkelvor1|Depends|(^|, )libc6( |,|$)"
  "libkelvor1|Description|^Magnetic declination calculator - shared library$"
  "libkelvor-dev|Version|^$v$"
  "libkelvor-dev|Architecture|^${arch}$"
  "libkelvor-dev|Section|^libdevel$"
  "libkelvor-dev|Depends|^libkelvor1 \(= $v\)$"
  "libkelvor-dev|Description|^Magnetic declination calculator - development files$"
  "kelvor-gis|Version|^$v$"
  "kelvor-gis|Architecture|^${arch}$"
  "kelvor-gis|Section|^science$"
  "kelvor-gis|Depends|(^|, )kelvor \(= $v\)(,|$)"
  "kelvor-gis|Depends|(^|, )gmt-common(,|$)"
  "kelvor-gis|Description|^Magnetic declination calculator - maps, GIS files and diagrams$"
)
# The libraries the plugins link, with the versions dpkg-shlibdeps gives (GDAL, netCDF, GMT,
# Cairo), so that a new soname cannot switch rasters and maps off unnoticed.
for library in libgdal32 libnetcdf19 libproj25 libgmt6 libcairo2; do
  control_checks+=("kelvor-gis|Depends|(^|, )$library \(>= [0-9][^)]*\)(,|$)")
done
for check in "${control_checks[@]}"; do
  IFS='|' read -r name field pattern <<<"$check"
  value=$(dpkg-deb -f "${deb[$name]}" "$field")
  value=${value%%$'\n'*}
  [[ $value =~ $pattern ]] || fail "$name: control field $field is '$value', expected to match $pattern"
done
# kelvor runs no GMT or GDAL program and links none of their libraries: those come with kelvor-gis.
for unwanted in gmt gdal-bin libcairo2 libgdal32 libgmt6 libproj25; do
  for field in Depends Recommends; do
    value=$(dpkg-deb -f "${deb[kelvor]}" "$field")
    [[ $value =~ (^|, )$unwanted( |,|$) ]] && fail "kelvor: $field names $unwanted: '$value'"
  done
done
for name in "${!deb[@]}"; do
  description=$(dpkg-deb -f "${deb[$name]}" Description)
  [[ $description == *$'\n'" "[A-Za-z]* ]] || fail "$name: the description has no extended text"
  [ "$(dpkg-deb -f "${deb[$name]}" Source)" = kelvor ] || fail "$name: not built from source kelvor"
done
# The library's package declares its soname for dpkg-shlibdeps of the packages that link it.
shlibs=$(dpkg-deb --info "${deb[libkelvor1]}" shlibs 2>&1) || true
[ "$shlibs" = "libkelvor 1 libkelvor1 (>= $version)" ] ||
  fail "libkelvor1's shlibs is '$shlibs', expected 'libkelvor 1 libkelvor1 (>= $version)'"

echo "== File lists"
# the entry, as dpkg-deb -c prints it after the size and date: package, mode owner ... path [-> target]
ma=usr/lib/$multiarch
expected_entries=(
  "kelvor|lrwxrwxrwx root/root ./usr/bin/kelvor -> ../lib/kelvor/kelvor"
  "kelvor|lrwxrwxrwx root/root ./usr/bin/kelvor-cli -> ../lib/kelvor/kelvor-cli"
  "kelvor|-rwxr-xr-x root/root ./usr/lib/kelvor/kelvor"
  "kelvor|-rwxr-xr-x root/root ./usr/lib/kelvor/kelvor-cli"
  "kelvor|lrwxrwxrwx root/root ./usr/lib/kelvor/WMM.COF -> ../../share/kelvor/WMM.COF"
  "kelvor|lrwxrwxrwx root/root ./usr/lib/kelvor/EGM9615.BIN -> ../../share/kelvor/EGM9615.BIN"
  "kelvor|lrwxrwxrwx root/root ./usr/lib/kelvor/models -> ../../share/kelvor/models"
  "kelvor|-rw-r--r-- root/root ./usr/share/applications/kelvor.desktop"
  "kelvor|-rw-r--r-- root/root ./usr/share/metainfo/org.kelvor.Kelvor.metainfo.xml"
  "kelvor|-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/kelvor.png"
  "kelvor|-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/kelvor.png"
  "kelvor|-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/kelvor.png"
  "kelvor|-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/kelvor.svg"
  "kelvor|-rw-r--r-- root/root ./usr/share/doc/kelvor/README.md"
  "kelvor|-rw-r--r-- root/root ./usr/share/man/man1/kelvor.1.gz"
  "kelvor|-rw-r--r-- root/root ./usr/share/man/man1/kelvor-cli.1.gz"
  "kelvor-data|-rw-r--r-- root/root ./usr/share/kelvor/WMM.COF"
  "kelvor-data|-rw-r--r-- root/root ./usr/share/kelvor/EGM9615.BIN"
  "kelvor-data|-rw-r--r-- root/root ./usr/share/kelvor/models/WMM2025.COF"
  "kelvor-data|-rw-r--r-- root/root ./usr/share/kelvor/models/uncertainty.csv"
  "libkelvor1|-rw-r--r-- root/root ./$ma/libkelvor.so.${version%-*}"
  "libkelvor1|lrwxrwxrwx root/root ./$ma/libkelvor.so.1 -> libkelvor.so.${version%-*}"
  "libkelvor-dev|lrwxrwxrwx root/root ./$ma/libkelvor.so -> libkelvor.so.1"
  "libkelvor-dev|-rw-r--r-- root/root ./$ma/pkgconfig/kelvor.pc"
  "libkelvor-dev|-rw-r--r-- root/root ./$ma/cmake/Kelvor/KelvorConfig.cmake"
  "libkelvor-dev|-rw-r--r-- root/root ./$ma/cmake/Kelvor/KelvorConfigVersion.cmake"
  "libkelvor-dev|-rw-r--r-- root/root ./$ma/cmake/Kelvor/KelvorTargets.cmake"
  "libkelvor-dev|-rw-r--r-- root/root ./usr/share/doc/libkelvor-dev/html/index.html"
  "libkelvor-dev|-rw-r--r-- root/root ./usr/share/doc/libkelvor-dev/html/classkelvor_1_1geomag_1_1Calculator.html"
  "libkelvor-dev|-rw-r--r-- root/root ./usr/share/doc/libkelvor-dev/examples/CMakeLists.txt"
  "libkelvor-dev|-rw-r--r-- root/root ./usr/share/doc/libkelvor-dev/examples/point.cpp"
  "kelvor-gis|-rw-r--r-- root/root ./$ma/kelvor/plugins/kelvor-gdal.so"
  "kelvor-gis|-rw-r--r-- root/root ./$ma/kelvor/plugins/kelvor-gmt.so"
  "kelvor-gis|-rw-r--r-- root/root ./$ma/kelvor/plugins/kelvor-cairo.so"
)
for name in "${!deb[@]}"; do
  expected_entries+=("$name|-rw-r--r-- root/root ./usr/share/doc/$name/copyright"
    "$name|-rw-r--r-- root/root ./usr/share/doc/$name/changelog.Debian.gz")
done
for header in "$source_dir"/geomag/include/kelvor/*.h; do
  expected_entries+=("libkelvor-dev|-rw-r--r-- root/root ./usr/include/kelvor/$(basename "$header")")
done
expected_entries+=("libkelvor-dev|-rw-r--r-- root/root ./usr/include/kelvor/version.h")
# kelvor-cli's manual: a page for each command its --help lists, and the pages they link to.
"$built_cli" --help | awk '/^Subcommands:/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }' \
  >"$work/commands"
[ -s "$work/commands" ] || fail "kelvor-cli --help lists no commands"
while read -r command; do
  expected_entries+=("kelvor|-rw-r--r-- root/root ./usr/share/man/man1/kelvor-cli-$command.1.gz"
    "kelvor|-rw-r--r-- root/root ./usr/share/doc/kelvor/docs/cli/kelvor-cli-$command.md")
done <"$work/commands"
for name in "${!deb[@]}"; do
  dpkg-deb -c "${deb[$name]}" | awk '{ $1 = $1; print }' >"$work/list.$name"
  awk '{ $3 = $4 = $5 = ""; $0 = $0; $1 = $1; print }' "$work/list.$name" >"$work/entries.$name"
done
for entry in "${expected_entries[@]}"; do
  grep -qxF -- "${entry#*|}" "$work/entries.${entry%%|*}" || fail "${entry%%|*} lacks: ${entry#*|}"
done
grep -F 'CMakeLists.txt' "$work/entries.kelvor" && fail "kelvor holds build rules (above)"
# Where each package's files may lie (and the directories above them): no package strays into
# another's directories, and all are root's.
declare -A layout=(
  [kelvor]='usr/(bin|lib/kelvor|share/(applications|metainfo|icons|man|doc/kelvor))/.*'
  [kelvor-data]='usr/share/(kelvor|doc/kelvor-data)/.*'
  [libkelvor1]="$ma/libkelvor\\.so\\.1.*|usr/share/doc/libkelvor1/.*"
  [libkelvor-dev]="($ma/(libkelvor\\.so|pkgconfig/.*|cmake/.*)|usr/include/kelvor/.*|usr/share/doc/libkelvor-dev/.*)"
  [kelvor-gis]="$ma/kelvor/(plugins/(kelvor-[a-z]+\\.so)?)?|usr/share/doc/kelvor-gis/.*"
)
for name in "${!deb[@]}"; do
  awk -v files="^\\./(${layout[$name]})$" \
    '$2 != "root/root" || ($6 !~ files && !($1 ~ /^d/ && $6 ~ /^\.\/(usr\/((lib|share|include)\/([^\/]+\/)?)?)?$/))' \
    "$work/list.$name" | grep . && fail "$name: entries outside its layout or not root's (above)"
done

echo "== Unpacked files"
# All the packages unpacked into one tree, as they install beside each other.
root=$work/root
for name in "${!deb[@]}"; do
  dpkg-deb -x "${deb[$name]}" "$root"
done
lib=$root/usr/lib/kelvor
# The data the build's programs read are the files the data package holds, and the programs'
# directory reaches each of them through its links.
(cd "$built_dir" && find WMM.COF EGM9615.BIN models -type f) >"$work/data"
[ -s "$work/data" ] || fail "no data files beside $built_cli"
while read -r file; do
  cmp -s "$built_dir/$file" "$root/usr/share/kelvor/$file" ||
    fail "usr/share/kelvor/$file differs from the build's"
  cmp -s "$built_dir/$file" "$lib/$file" || fail "usr/lib/kelvor/$file does not reach the build's"
done <"$work/data"
(cd "$root/usr/share/kelvor" && find . -type f | sort) >"$work/data.packaged"
(cd "$built_dir" && find WMM.COF EGM9615.BIN models -type f | sed 's|^|./|' | sort) >"$work/data.built"
cmp -s "$work/data.built" "$work/data.packaged" ||
  fail "usr/share/kelvor holds other files than the build's: $(diff "$work/data.built" "$work/data.packaged")"
for name in "${!deb[@]}"; do
  cmp -s "$source_dir/debian/copyright" "$root/usr/share/doc/$name/copyright" ||
    fail "$name's copyright is not debian/copyright"
  cmp -s "$root/usr/share/doc/kelvor/changelog.Debian.gz" "$root/usr/share/doc/$name/changelog.Debian.gz" ||
    fail "$name's changelog is not kelvor's"
done
# The API reference is the build's Doxygen output, whole; the examples are the source's.
html=$root/usr/share/doc/libkelvor-dev/html
[ -f "$html/index.html" ] && grep -q 'kelvor/field.h' "$html/index.html" ||
  fail "the API reference's front page does not list kelvor/field.h"
for example in "$source_dir"/examples/*; do
  cmp -s "$example" "$root/usr/share/doc/libkelvor-dev/examples/$(basename "$example")" ||
    fail "example $(basename "$example") is not installed as it is in the source"
done
doc=$root/usr/share/doc/kelvor
cmp -s "$source_dir/README.md" "$doc/README.md" || fail "README.md differs from the source"
for image in "$source_dir"/docs/images/*; do
  cmp -s "$image" "$doc/docs/images/$(basename "$image")" || fail "README image $image missing"
done
# Every page the README links to is installed beside it.
grep -o '](docs/[^)#]*' "$source_dir/README.md" | cut -c3- | sort -u >"$work/links"
while read -r link; do
  [ -e "$doc/$link" ] || fail "README.md links to $link, which the package does not install"
done <"$work/links"
# Each manual page renders without a warning from man (troff cannot break a long code word,
# which it says as "cannot adjust line": that alone is let pass).
for page in "$root"/usr/share/man/man1/*.gz; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null | grep -v 'cannot adjust line' || true)
  [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
done
# Where the dialog's about box looks from usr/lib/kelvor/ (../../share/doc/kelvor/).
[ -f "$lib/../../share/doc/kelvor/README.md" ] || fail "README.md not found from usr/lib/kelvor"
[ "$(head -1 "$doc/copyright")" = \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  fail "copyright is not in the machine-readable format"
changelog=$(zcat "$doc/changelog.Debian.gz")
[[ ${changelog%%$'\n'*} == "kelvor ($version) "* ]] ||
  fail "changelog.Debian.gz does not start with version $version"
# gzip -9n: no file name (flag bit 3) and no time stamp in the header
header=$(od -An -tu1 -j3 -N5 "$doc/changelog.Debian.gz" | tr -s ' ')
[ "$header" = " 0 0 0 0 0" ] || fail "changelog.Debian.gz carries a name or time (gzip -n)"
for program in "$lib/kelvor" "$lib/kelvor-cli" "$root/$ma/libkelvor.so.1" "$root/$ma"/kelvor/plugins/*.so; do
  sections=$(readelf -SW "$program")
  grep -qE '\.symtab|\.debug_' <<<"$sections" && fail "$(basename "$program") is not stripped"
done
# The desktop entry starts a program on the PATH and names an installed icon.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/kelvor.desktop")
icon_name=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/kelvor.desktop")
[ -L "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', not in usr/bin"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon_name.png" ] ||
  fail "the desktop entry's icon '$icon_name' is not installed"

echo "== The desktop and AppStream entries"
# desktop-file-validate exits 0 on a mere hint (two main categories show the entry twice in a
# menu): any output fails.
if command -v desktop-file-validate >/dev/null; then
  # The dialog's entry and kelvor-studio's, each a program of its own in the menu.
  for entry in "$root"/usr/share/applications/*.desktop; do
    report=$(desktop-file-validate "$entry" 2>&1) && [ -z "$report" ] ||
      fail "desktop-file-validate $(basename "$entry"): $report"
  done
  [ -f "$root/usr/share/applications/kelvor-studio.desktop" ] ||
    fail "kelvor-studio has no menu entry in the package"
else
  fail "desktop-file-validate is not installed (desktop-file-utils; ./scripts/package installs it)"
fi
# validate-tree reads the installed tree: the metainfo file, and the desktop entry it launches (a
# launchable that names no installed entry is a warning, which fails).
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" >"$work/appstream" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$work/appstream")"
else
  fail "appstreamcli is not installed (appstream; ./scripts/package installs it)"
fi

echo "== kelvor-cli from the unpacked tree, through usr/bin"
field=(field --lat 40 --lon -105 --date 2026-01-01)
"$built_cli" "${field[@]}" >"$work/field.want"
if ! "$root/usr/bin/kelvor-cli" "${field[@]}" >"$work/field.got" 2>"$work/field.err"; then
  fail "kelvor-cli ${field[*]} failed: $(cat "$work/field.err")"
elif [ -s "$work/field.err" ]; then
  fail "kelvor-cli ${field[*]} wrote: $(cat "$work/field.err")"
elif ! cmp -s "$work/field.want" "$work/field.got"; then
  fail "kelvor-cli ${field[*]} differs: $(diff "$work/field.want" "$work/field.got")"
fi
# models names the directory it read: usr/lib/kelvor/, found through the link.
"$built_cli" models | sed "s|(in $built_dir/)|(in DIR)|" >"$work/models.want"
"$root/usr/bin/kelvor-cli" models | sed "s|(in $lib/)|(in DIR)|" >"$work/models.got" ||
  fail "kelvor-cli models failed"
grep -q '(in DIR)' "$work/models.got" || fail "kelvor-cli models did not read usr/lib/kelvor/"
cmp -s "$work/models.want" "$work/models.got" ||
  fail "kelvor-cli models differs: $(diff "$work/models.want" "$work/models.got")"

echo "== kelvor-cli's plugins, and kelvor-cli without them"
# check_plugins CLI: through kelvor-gis's plugins, a GeoTIFF and a NetCDF grid, a map and a
# diagram are written, each of the kind its name says.
check_plugins() {
  local cli=$1 out
  out=$(mktemp -d -p "$work")
  "$cli" grid --region 0/10/40/50 --step 5 -o "$out/grid.tif" 2>"$out/err" &&
    [ "$(od -An -tx1 -N4 "$out/grid.tif" | tr -d ' ')" = 49492a00 ] ||
    fail "$cli grid -o grid.tif wrote no GeoTIFF: $(cat "$out/err")"
  "$cli" grid --region 0/10/40/50 --step 5 -o "$out/grid.nc" 2>"$out/err" &&
    [ "$(od -An -tx1 -N4 "$out/grid.nc" | tr -d ' ')" = 89484446 ] ||
    fail "$cli grid -o grid.nc wrote no NetCDF-4 file: $(cat "$out/err")"
  "$cli" map --region 5/15/44/48 -o "$out/map.png" 2>"$out/err" &&
    [ "$(od -An -tx1 -N8 "$out/map.png" | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "$cli map wrote no PNG: $(cat "$out/err")"
  "$cli" diagram --lat 45 --lon 10 -o "$out/diagram.svg" 2>"$out/err" &&
    grep -q '<svg' "$out/diagram.svg" || fail "$cli diagram wrote no SVG: $(cat "$out/err")"
}
# check_without_plugins CLI PLUGIN_DIR: with no kelvor-gis, grid -o x.tif, map and diagram end
# with exit status 1, one message that names the missing plugin in PLUGIN_DIR and the package,
# and no file; field gives its numbers as ever.
check_without_plugins() {
  local cli=$1 plugins=$2 out entry plugin command file status message
  out=$(mktemp -d -p "$work")
  for entry in "kelvor-gdal.so|grid --region 0/10/40/50 --step 5 -o $out/grid.tif|$out/grid.tif" \
    "kelvor-gmt.so|map --region 5/15/44/48 -o $out/map.png|$out/map.png" \
    "kelvor-cairo.so|diagram --lat 45 --lon 10 -o $out/diagram.svg|$out/diagram.svg"; do
    IFS='|' read -r plugin command file <<<"$entry"
    status=0
    # shellcheck disable=SC2086
    message=$("$cli" $command 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "without kelvor-gis, $cli $command exited $status: $message"
    [[ $message == "kelvor-cli: error: this machine cannot "*": the plugin $plugins/$plugin is not installed (Debian: apt-get install kelvor-gis)"* ]] ||
      fail "without kelvor-gis, $cli $command said: $message"
    [ -e "$file" ] && fail "without kelvor-gis, $cli $command left $file"
  done
  "$cli" "${field[@]}" >"$out/field" 2>&1 && cmp -s "$work/field.want" "$out/field" ||
    fail "without kelvor-gis, $cli ${field[*]} gave: $(cat "$out/field")"
}
check_plugins "$root/usr/bin/kelvor-cli"
# The same packages but kelvor-gis, unpacked into a tree of their own.
bare=$work/root-without-gis
for name in "${!deb[@]}"; do
  [ "$name" = kelvor-gis ] || dpkg-deb -x "${deb[$name]}" "$bare"
done
check_without_plugins "$bare/usr/bin/kelvor-cli" "$bare/$ma/kelvor/plugins"

echo "== The dialog from the unpacked tree, offscreen"
# The dialog runs until it is closed: it must paint its first frame, say nothing else on standard
# error, and still be running; then it is ended.
mkdir -m 700 "$work/runtime"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime QT_LOGGING_RULES=kelvor.startup.debug=true \
  "$root/usr/bin/kelvor" 2>"$work/dialog.err" &
dialog_pid=$!
for _ in $(seq 600); do # a guard of 60 s
  grep -q 'first paint' "$work/dialog.err" || ! kill -0 "$dialog_pid" 2>/dev/null && break
  sleep 0.1
done
kill -0 "$dialog_pid" 2>/dev/null || fail "the dialog ended by itself: $(cat "$work/dialog.err")"
kill "$dialog_pid" 2>/dev/null
wait "$dialog_pid" 2>/dev/null || true
dialog_pid=
[ "$(cat "$work/dialog.err")" = "kelvor.startup: first paint of dialog 102" ] ||
  fail "the dialog's standard error: $(cat "$work/dialog.err")"

echo "== Installed beside each other in /usr, and programs built against them"
# apt-get installs the packages with what they depend on, kelvor-gis last; those that were not
# installed before are purged again when the test ends. Installing needs root (or sudo without a
# password).
if [ "$can_install" = no ]; then
  fail "installing the packages needs root or sudo without a password"
else
  for name in "${!deb[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" = "install ok installed" ] ||
      installed_here+=("$name")
  done
  # First without kelvor-gis (unless it was there before the test), as kelvor installs when its
  # recommendations are left out.
  if [[ " ${installed_here[*]} " == *" kelvor-gis "* ]]; then
    without_gis=()
    for name in "${!deb[@]}"; do
      [ "$name" = kelvor-gis ] || without_gis+=("${deb[$name]}")
    done
    if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends -o DPkg::Lock::Timeout=600 "${without_gis[@]}" >"$work/apt.log" 2>&1; then
      fail "apt-get install of the packages but kelvor-gis failed: $(tail -n 20 "$work/apt.log")"
    else
      check_without_plugins /usr/bin/kelvor-cli "/usr/lib/$multiarch/kelvor/plugins"
    fi
  else
    echo "(kelvor-gis was installed before the test: kelvor-cli without it is checked in the unpacked tree only)"
  fi
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends -o DPkg::Lock::Timeout=600 "${deb[@]}" >"$work/apt.log" 2>&1; then
    fail "apt-get install of the packages failed: $(tail -n 20 "$work/apt.log")"
  else
    for name in "${!deb[@]}"; do
      [ "$(dpkg-query -W -f='${Status} ${Version}' "$name")" = "install ok installed $version" ] ||
        fail "$name $version is not installed"
    done
    /usr/bin/kelvor-cli "${field[@]}" >"$work/field.usr" 2>&1 || true
    cmp -s "$work/field.want" "$work/field.usr" ||
      fail "/usr/bin/kelvor-cli ${field[*]} differs: $(diff "$work/field.want" "$work/field.usr")"
    check_plugins /usr/bin/kelvor-cli
    /usr/bin/kelvor-cli models >"$work/models.usr" 2>&1 || fail "/usr/bin/kelvor-cli models failed"
    grep -qF '(in /usr/lib/kelvor/)' "$work/models.usr" ||
      fail "/usr/bin/kelvor-cli models did not read /usr/lib/kelvor/: $(cat "$work/models.usr")"
    # The examples as the -dev package installs them, built out of tree with nothing pointing at
    # the installation: find_package and pkg-config find it in /usr by themselves.
    examples=$work/examples
    cp -r /usr/share/doc/libkelvor-dev/examples "$examples"
    if ! cmake -S "$examples" -B "$examples/build" -G Ninja >"$work/examples.log" 2>&1 ||
      ! cmake --build "$examples/build" >>"$work/examples.log" 2>&1; then
      fail "the installed examples do not build through find_package: $(tail -n 20 "$work/examples.log")"
    fi
    # shellcheck disable=SC2046
    c++ -O2 "$examples/point.cpp" -o "$examples/point-pc" $(pkg-config --cflags --libs kelvor) \
      2>"$work/pc.log" || fail "point does not build through pkg-config: $(cat "$work/pc.log")"
    grep -q "/usr/lib/$multiarch/cmake/Kelvor" "$examples/build/CMakeCache.txt" ||
      fail "find_package(Kelvor) found another installation than /usr's"
    for program in "$examples/build/point" "$examples/point-pc"; do
      [ -x "$program" ] || continue
      ldd "$program" >"$work/ldd" 2>&1 || true
      # /lib is /usr/lib on a merged /usr.
      grep -qE "libkelvor\.so\.1 => (/usr)?/lib/$multiarch/libkelvor\.so\.1 " "$work/ldd" ||
        fail "$(basename "$program") does not run with /usr/lib/$multiarch/libkelvor.so.1"
      # Its data directory is the installed one, /usr/share/kelvor, given no other.
      for place in "39.9 116.3 2026-06-01" "-77.85 166.67 1957-03-01"; do
        read -r lat lon date <<<"$place"
        /usr/bin/kelvor-cli --format json field --lat "$lat" --lon "$lon" --date "$date" >"$work/cli.json"
        "$program" "$lat" "$lon" "$date" >"$work/point.csv" 2>&1 ||
          { fail "$(basename "$program") $place failed: $(cat "$work/point.csv")"; continue; }
        python3 - "$work/cli.json" "$work/point.csv" <<'PY' ||
import json, math, sys
cli = json.load(open(sys.argv[1]))
lib = dict(line.rstrip("\n").split(",", 1) for line in open(sys.argv[2]))
assert lib.pop("model") == cli["model"]["key"], "model"
for key, text in lib.items():
    value, expected = float(text), cli.get(key)
    if expected is None:
        assert math.isnan(value), key
    else:
        assert value == expected, (key, value, expected)
PY
          fail "$(basename "$program") $place differs from /usr/bin/kelvor-cli field"
      done
    done
    "$examples/build/column" 1000 >"$work/column.out" 2>&1 && grep -q '^1000 points: declination' "$work/column.out" ||
      fail "the installed column example does not run: $(cat "$work/column.out")"
  fi
fi

echo "== Reproducible: member times, and a second build elsewhere"
if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  fail "$source_dir is not a git checkout: its time and the files to copy come from git"
else
  # Every member carries the source's time, SOURCE_DATE_EPOCH (scripts/package: the last commit's),
  # not the time of the build.
  epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
  stamp=$(date -u -d "@$epoch" '+%F %T')
  for name in "${!deb[@]}"; do
    for part in --fsys-tarfile --ctrl-tarfile; do
      dpkg-deb "$part" "${deb[$name]}" | tar -tv --utc --full-time | awk -v p="$name" '{ print $4, $5, p, $6 }'
    done
  done >"$work/times"
  awk -v stamp="$stamp" '$1 " " $2 != stamp' "$work/times" | grep . &&
    fail "members not dated $stamp (above)"
  # The copy holds the files git would commit (those deleted from the tree left out), dated 2001,
  # under a longer path; it is built in another time zone and locale, a minute or more after the
  # first build.
  copy=$work/elsewhere/kelvor-source
  mkdir -p "$copy"
  git -C "$source_dir" ls-files -z -co --exclude-standard |
    (cd "$source_dir" && tar -c --null --ignore-failed-read -T -) | tar -x -C "$copy"
  find "$copy" -exec touch -h -d '2001-02-03 04:05:06' {} +
  if [ "${KELVOR_REPRODUCIBLE_CHECK:-0}" != 1 ]; then
    # A whole second build: ./scripts/check-packages asks for it (CI's time goes elsewhere).
    echo "(the second build runs with KELVOR_REPRODUCIBLE_CHECK=1: ./scripts/check-packages)"
  elif ! (cd "$copy" && SOURCE_DATE_EPOCH=$epoch TZ=Asia/Shanghai LC_ALL=de_DE.UTF-8 \
    ./scripts/package >"$work/debs2" 2>"$work/build2.log"); then
    fail "the second build failed: $(tail -n 20 "$work/build2.log")"
  else
    for name in "${!deb[@]}"; do
      deb2=$(dirname "$(sed -n 1p "$work/debs2")")/$(basename "${deb[$name]}")
      if ! cmp "${deb[$name]}" "$deb2"; then
        if command -v diffoscope >/dev/null; then
          diffoscope --text "$work/diffoscope" "${deb[$name]}" "$deb2" >/dev/null 2>&1 || true
          sed -n 1,300p "$work/diffoscope" >&2
        fi
        fail "two builds of $name differ (diffoscope, when installed, shows how above)"
      fi
    done
  fi
fi

echo "== lintian"
if command -v lintian >/dev/null; then
  for name in "${!deb[@]}"; do
    lintian --fail-on error "${deb[$name]}" || fail "lintian reports errors in $name"
  done
else
  fail "lintian is not installed (./scripts/test installs it)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "The package passed every check."
