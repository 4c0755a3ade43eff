#!/bin/bash
# kelvor-studio as a user meets it: started on an X server (Xvfb), its window found by title, a
# place typed with the keyboard (xdotool), the answer copied as JSON with the menu's shortcut and
# read from the clipboard (xclip), compared with kelvor-cli's bytes, then the window closed with
# Ctrl+Q: the program must exit 0.
#   xvfb_test.sh KELVOR_STUDIO KELVOR_CLI
set -euo pipefail
studio=$1
cli=$2
for tool in xvfb-run xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/lib.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/drive.sh" <<'DRIVE'
#!/bin/bash
set -euo pipefail
studio=$1 cli=$2 work=$3
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=xcb "$studio" >"$work/studio.log" 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kelvor Studio$' | head -1)
[ -n "$window" ] || { echo "FAIL: no window"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 1
# Ctrl+L goes to the latitude; the place is typed whole there and fills both fields.
xdotool key ctrl+l
xdotool type --delay 20 '35 41 N, 139 41 E'
xdotool key Return
sleep 1
xdotool key ctrl+shift+j
sleep 1
xclip -o -selection clipboard >"$work/studio.json"
"$cli" --format json field --lat '35 41 N' --lon '139 41 E' --date "$(date -u +%F)" >"$work/cli.json"
if ! cmp -s "$work/studio.json" "$work/cli.json"; then
  echo "FAIL: the window's JSON differs from kelvor-cli's"
  echo "window: $(cat "$work/studio.json")"
  echo "cli:    $(cat "$work/cli.json")"
  kill "$pid" || true
  exit 1
fi
echo "declination: $(grep -o '"declination":[^,]*' "$work/cli.json")"
xdotool key ctrl+q
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: still running after Ctrl+Q"; kill "$pid"; exit 1; fi
wait "$pid" && status=0 || status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status"; cat "$work/studio.log"; exit 1; }
DRIVE
xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/drive.sh" "$studio" "$cli" "$work"
echo "PASS: the window answered as kelvor-cli and closed"
