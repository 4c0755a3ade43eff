#!/usr/bin/env bash
# `pip install . --no-build-isolation` from a copy of the checkout, offline, into a virtual
# environment that sees Debian's packages; then the module imported from elsewhere must give
# kelvor-cli's declination to the last digit.
# Usage: pip_install_test.sh SOURCE_DIR KELVOR_CLI PYTHON
set -euo pipefail
source_dir=$1 cli=$2 python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | (mkdir "$work/src" && tar -C "$work/src" -xf -)
"$python" -m venv --system-site-packages "$work/venv"
KELVOR_BUILD_JOBS=3 "$work/venv/bin/pip" install --quiet --no-build-isolation --no-index \
  "$work/src" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
cd "$work"
got=$(env -u PYTHONPATH -u KELVOR_DATA_DIR "$work/venv/bin/python" -c \
  "import kelvor; print(repr(float(kelvor.declination(39.9, 116.3, date='2026-06-01'))))")
where=$(env -u PYTHONPATH "$work/venv/bin/python" -c "import kelvor; print(kelvor.data_directory())")
expected=$("$python" -c "import json,subprocess,sys; r=json.loads(subprocess.check_output([sys.argv[1],'--format','json','field','--lat','39.9','--lon','116.3','--date','2026-06-01'])); print(repr(r['declination']))" "$cli")
echo "installed module: $got (data in $where); kelvor-cli: $expected"
[ "$got" = "$expected" ]
case "$where" in "$work/venv/"*) ;; *) echo "the data directory is not the installed package's"; exit 1 ;; esac
