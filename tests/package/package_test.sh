#!/usr/bin/env bash
# Builds the Debian package with scripts/package and checks what it installs: its control data,
# its file list, the files themselves, and both programs run from an unpacked tree through their
# links in usr/bin/; the AppStream and desktop entries pass their validators. A second build, of a
# copy of the source in another directory with other file times, time zone and locale, must give
# the same bytes. lintian must report no error.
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
cleanup() {
  [ -n "$dialog_pid" ] && kill "$dialog_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== Building the package (scripts/package)"
deb=$("$source_dir/scripts/package")
echo "$deb"
version=$("$built_cli" --version | awk '{print $2}')-1
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "kelvor_${version}_${arch}.deb" ] ||
  fail "package file $(basename "$deb"), expected kelvor_${version}_${arch}.deb"

echo "== Control data"
# field, then an extended regular expression its value must match
control_checks=(
  "Package|^kelvor$"
  "Version|^${version//./\\.}$"
  "Architecture|^${arch}$"
  "Section|^science$"
  "Maintainer|^[^<>]+ <[^<>@]+@[^<>@]+>$"
  "Depends|(^|, )libqt6widgets6( |,|$)"
  "Depends|(^|, )libqt6gui6( |,|$)"
  "Depends|(^|, )libstdc\+\+6( |,|$)"
  "Depends|(^|, )libc6( |,|$)"
  "Depends|(^|, )fonts-noto-cjk(,|$)"
  "Recommends|(^|, )gmt(,|$)"
  "Recommends|(^|, )gmt-gshhg-low( |,|$)"
  "Recommends|(^|, )ghostscript(,|$)"
  "Recommends|(^|, )gdal-bin(,|$)"
  "Recommends|(^|, )libcairo2(,|$)"
  "Description|^Magnetic declination calculator$"
)
for check in "${control_checks[@]}"; do
  field=${check%%|*}
  pattern=${check#*|}
  value=$(dpkg-deb -f "$deb" "$field")
  value=${value%%$'\n'*}
  [[ $value =~ $pattern ]] || fail "control field $field is '$value', expected to match $pattern"
done
[[ $(dpkg-deb -f "$deb" Description) == *$'\n'" Kelvor computes "* ]] ||
  fail "the description has no extended text"

echo "== File list"
dpkg-deb -c "$deb" | awk '{ $1 = $1; print }' >"$work/list"
# the entry, as dpkg-deb -c prints it after the size and date: mode owner ... path [-> target]
expected_entries=(
  "lrwxrwxrwx root/root ./usr/bin/kelvor -> ../lib/kelvor/kelvor"
  "lrwxrwxrwx root/root ./usr/bin/kelvor-cli -> ../lib/kelvor/kelvor-cli"
  "-rwxr-xr-x root/root ./usr/lib/kelvor/kelvor"
  "-rwxr-xr-x root/root ./usr/lib/kelvor/kelvor-cli"
  "-rw-r--r-- root/root ./usr/lib/kelvor/WMM.COF"
  "-rw-r--r-- root/root ./usr/lib/kelvor/EGM9615.BIN"
  "-rw-r--r-- root/root ./usr/share/applications/kelvor.desktop"
  "-rw-r--r-- root/root ./usr/share/metainfo/org.kelvor.Kelvor.metainfo.xml"
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/kelvor.png"
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/kelvor.png"
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/kelvor.png"
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/kelvor.svg"
  "-rw-r--r-- root/root ./usr/share/doc/kelvor/README.md"
  "-rw-r--r-- root/root ./usr/share/doc/kelvor/copyright"
  "-rw-r--r-- root/root ./usr/share/doc/kelvor/changelog.Debian.gz"
  "-rw-r--r-- root/root ./usr/share/man/man1/kelvor.1.gz"
  "-rw-r--r-- root/root ./usr/share/man/man1/kelvor-cli.1.gz"
)
# kelvor-cli's manual: a page for each command its --help lists, and the pages they link to.
"$built_cli" --help | awk '/^Subcommands:/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }' \
  >"$work/commands"
[ -s "$work/commands" ] || fail "kelvor-cli --help lists no commands"
while read -r command; do
  expected_entries+=("-rw-r--r-- root/root ./usr/share/man/man1/kelvor-cli-$command.1.gz"
    "-rw-r--r-- root/root ./usr/share/doc/kelvor/docs/cli/kelvor-cli-$command.md")
done <"$work/commands"
awk '{ $3 = $4 = $5 = ""; $0 = $0; $1 = $1; print }' "$work/list" >"$work/entries"
for entry in "${expected_entries[@]}"; do
  grep -qxF -- "$entry" "$work/entries" || fail "the package lacks: $entry"
done
grep -F 'CMakeLists.txt' "$work/entries" && fail "the package holds build rules (above)"
awk '$2 != "root/root" || $6 !~ /^\.\/usr\/((bin|lib\/kelvor|share)\/.*|lib\/)?$/' "$work/list" |
  grep . && fail "entries outside the layout or not root's (above)"

echo "== Unpacked files"
root=$work/root
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/kelvor
# The data the build's programs read, and the documentation, are the files the package holds.
(cd "$built_dir" && find WMM.COF EGM9615.BIN models -type f) >"$work/data"
[ -s "$work/data" ] || fail "no data files beside $built_cli"
while read -r file; do
  cmp -s "$built_dir/$file" "$lib/$file" || fail "usr/lib/kelvor/$file differs from the build's"
done <"$work/data"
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
for program in kelvor kelvor-cli; do
  sections=$(readelf -SW "$lib/$program")
  grep -qE '\.symtab|\.debug_' <<<"$sections" && fail "$program is not stripped"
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
  report=$(desktop-file-validate "$root/usr/share/applications/kelvor.desktop" 2>&1) &&
    [ -z "$report" ] || fail "desktop-file-validate: $report"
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

echo "== Reproducible: member times, and a second build elsewhere"
if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  fail "$source_dir is not a git checkout: its time and the files to copy come from git"
else
  # Every member carries the source's time, SOURCE_DATE_EPOCH (scripts/package: the last commit's),
  # not the time of the build.
  epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
  stamp=$(date -u -d "@$epoch" '+%F %T')
  for part in --fsys-tarfile --ctrl-tarfile; do
    dpkg-deb "$part" "$deb" | tar -tv --utc --full-time | awk '{ print $4, $5, $6 }'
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
  if ! deb2=$(cd "$copy" && SOURCE_DATE_EPOCH=$epoch TZ=Asia/Shanghai LC_ALL=de_DE.UTF-8 \
    ./scripts/package 2>"$work/build2.log"); then
    fail "the second build failed: $(tail -n 20 "$work/build2.log")"
  elif ! cmp "$deb" "$deb2"; then
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$work/diffoscope" "$deb" "$deb2" >/dev/null 2>&1 || true
      sed -n 1,300p "$work/diffoscope" >&2
    fi
    fail "two builds of the same source differ (diffoscope, when installed, shows how above)"
  fi
fi

echo "== lintian"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
else
  fail "lintian is not installed (./scripts/test installs it)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "The package passed every check."
