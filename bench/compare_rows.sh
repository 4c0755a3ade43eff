#!/bin/bash
# compare_rows.sh OLD_CLI NEW_CLI [POINTS]: the full rows two builds of kelvor-cli write, byte for
# byte, on POINTS random points (default 1000000) and on global grids. Run it before and after a
# change that must not move a byte of output (the number writers, the trigonometry of a point):
#   bench/compare_rows.sh /tmp/old/kelvor-cli build/bench/bin/kelvor-cli
# The points: scattered over the globe (the poles' caps, the 55-degree limits of UTM and the date
# line among them) with heights from -500 m to 20 km, in CSV with 1 to 17 significant digits; a
# batch at a date of each model with an error model and without one, in CSV and JSON Lines.
set -euo pipefail
old=${1:?usage: compare_rows.sh OLD_CLI NEW_CLI [POINTS]}
new=${2:?usage: compare_rows.sh OLD_CLI NEW_CLI [POINTS]}
points=${3:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$points" >"$work/points.csv" <<'EOF'
import random, sys
count = int(sys.argv[1])
r = random.Random(20270104)
out = sys.stdout
out.write("lat,lon,height\n")
specials = [90, -90, 89.999999, -89.999999, 55, -55, 54.999999999, -54.999999999, 0, -0.0]
for i in range(count):
    if i % 50 == 0:
        lat = r.choice(specials)
    else:
        lat = r.uniform(-90, 90)
    lon = r.choice([180, -180, 0, 179.9999999, 359.5]) if i % 97 == 0 else r.uniform(-180, 360)
    h = r.uniform(-500, 20000)
    digits = 1 + i % 17
    cells = ["%.*g" % (digits, v) for v in (lat, lon, h)]
    # Rounded to few digits, a coordinate may leave its range (359.5 to 4e+02): then in full.
    if not (-90 <= float(cells[0]) <= 90 and -180 <= float(cells[1]) <= 360):
        cells = ["%.17g" % v for v in (lat, lon, h)]
    out.write(",".join(cells) + "\n")
EOF

status=0
compare() {  # compare NAME ARGS...: the same command with both builds
  local name=$1
  shift
  "$old" "$@" >"$work/old.$name" 2>"$work/old.$name.err" || true
  "$new" "$@" >"$work/new.$name" 2>"$work/new.$name.err" || true
  if cmp -s "$work/old.$name" "$work/new.$name" && cmp -s "$work/old.$name.err" "$work/new.$name.err"; then
    echo "same: $name ($(wc -l <"$work/new.$name") lines, $(wc -c <"$work/new.$name") bytes)"
  else
    echo "DIFFERENT: $name"
    cmp "$work/old.$name" "$work/new.$name" | head -1 || true
    status=1
  fi
}

compare batch-2012-csv batch "$work/points.csv" --decimal-year 2012.5 --threads 4
compare batch-2026-csv batch "$work/points.csv" --date 2026-03-01 --threads 4
compare batch-1995-json --format json batch "$work/points.csv" --decimal-year 1995.5 --threads 4
compare batch-ellipsoid batch "$work/points.csv" --date 2022-01-01 --height-ref ellipsoid --threads 4
compare grid-csv grid --region -180/180/-90/90 --step 0.5 --date 2026-01-01 --threads 4
compare grid-json --format json grid --region -180/180/-90/90 --step 1 --date 2021-06-01 \
  --element declination inclination_rate total_intensity_uncertainty --threads 4
exit $status
