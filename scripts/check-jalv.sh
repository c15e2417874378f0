#!/usr/bin/env bash
# Host check: jalv, the LV2 reference host (Debian's jalv.gtk3), loads
# Talvern.lv2 with a preset and shows its X11 UI, on a private Xvfb and JACK's
# dummy backend (a server name of its own), in a temporary home. Passes when
# jalv names the plug-in and its UI, applies the preset (the window's title
# and the control values it prints), the editor's 600x480 window sits in
# jalv's window, and jalv is still running after four seconds and exits when
# asked. About 6 s, bounded to 30 s; prints "SKIPPED jalv: <reason>" where
# jalv, JACK's tools, Xvfb or xwininfo are missing (scripts/setup.sh installs them).
#
# Usage: scripts/check-jalv.sh BUILD_DIR
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
bundle=$build/plugin/Talvern.lv2
uri=https://kestrune.com/plugins/talvern

for tool in jalv.gtk3 jackd jack_wait Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIPPED jalv: $tool is not installed (scripts/setup.sh installs it)"; exit 0; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "SKIPPED jalv: $bundle is not built"; exit 0; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME" "$work/lv2"
cp -r "$bundle" "$work/lv2/"
unset LD_PRELOAD

fail() {
  echo "FAILED jalv: $1"
  for f in "$work"/*.log; do echo "--- $(basename "$f")"; tail -n 12 "$f"; done
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
export DISPLAY
export JACK_DEFAULT_SERVER=talvern-jalv-$$
jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jack.log" 2>&1 &
pids+=($!)
timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || fail "JACK's dummy server did not start"

LV2_PATH=$work/lv2 timeout 30 jalv.gtk3 -p "$uri#preset03" "$uri" >"$work/jalv.log" 2>&1 &
jalv=$!
pids+=("$jalv")
sleep 4
kill -0 "$jalv" 2>/dev/null || fail "jalv is not running four seconds after it started"
tree=$(xwininfo -root -tree 2>&1)
kill -TERM "$jalv"
for _ in $(seq 50); do kill -0 "$jalv" 2>/dev/null || break; sleep 0.1; done
kill -0 "$jalv" 2>/dev/null && fail "jalv did not exit when asked"

grep -q "^Plugin: *$uri\$" "$work/jalv.log" || fail "jalv did not load $uri"
grep -q "^UI: *$uri#ui\$" "$work/jalv.log" || fail "jalv did not choose the plug-in's UI"
grep -q "^MainOut = 0.508333" "$work/jalv.log" || fail "the preset's MainOut did not reach jalv's controls"
grep -q '"Kestrune Talvern - Big Club Mix"' <<<"$tree" || fail "no jalv window with the preset's name"
[ "$(grep -c ' 600x480+' <<<"$tree")" -ge 2 ] || fail "no editor window (600x480) inside jalv's window"
echo "jalv: loaded Talvern.lv2 with the preset \"Big Club Mix\" and showed its UI in its window"
