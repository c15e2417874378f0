#!/usr/bin/env bash
# The plug-in in a real host: Debian's Qtractor 0.9.31 (built with CLAP), once
# per format, on a private Xvfb and JACK's dummy backend (jackd --no-realtime
# -d dummy, 48 kHz, 1024-frame periods, a server name of its own, so no
# other JACK server is touched). For each format it
#   1. has Qtractor's own scanner (qtractor_plugin_scan) describe the
#      installed plug-in: its name, a stereo input and output, an editor;
#   2. in tests/hosts/qtractor/drive.py: opens a session with the plug-in on a
#      stereo audio track in Qtractor (as a session manager opens it, over
#      NSM) and feeds a tone through it (jack_simple_client in, jack_rec on
#      Qtractor's output): the output carries the tone through the plug-in;
#      opens the plug-in's editor, drags its "Output" knob with XTest: the
#      output gets louder, and Qtractor's parameter view (what its generic
#      plug-in form shows and its session keeps) follows; saves;
#   3. opens that session in a new Qtractor process without Qtractor's saved
#      values, so only the plug-in's saved state can bring them back: the
#      output is as loud as when saved; drags the "Slope" knob and saves
#      again: the first value is back and the second drag followed too.
# Steps 2 and 3 skip VST 2.x: Debian's Qtractor (Qt 6) opens no VST 2.x
# editor window. Everything happens in a temporary HOME, so the user's
# Qtractor settings stay untouched. Where the machine has no ALSA sequencer (/dev/snd/seq: a
# container, a VM without sound modules), Qtractor, which does not start a
# session without one, gets a stand-in with no other clients
# (tests/hosts/qtractor/alsa-seq-stub.c, preloaded); the check uses no MIDI.
# Usage: scripts/check-qtractor.sh BUILD_DIR FORMAT...   (FORMAT: clap, vst2)
# Prints "SKIPPED qtractor <format>: <reason>" for what cannot run here;
# exits 1 when a check that could run fails. Each format's run is bounded
# (QTRACTOR_CHECK_SECONDS, default 60; the CLAP run takes about 20 s).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR FORMAT..." >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
shift
limit=${QTRACTOR_CHECK_SECONDS:-60}
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan

skip_all() {
  for f in "$@"; do echo "SKIPPED qtractor $f: $reason"; done
  exit 0
}
reason=""
for tool in qtractor jackd jack_wait jack_lsp jack_connect jack_simple_client jack_rec Xvfb xdotool cc python3; do
  command -v "$tool" >/dev/null || { reason="$tool is not installed (scripts/setup.sh installs it)"; break; }
done
[ -z "$reason" ] && [ ! -x "$scanner" ] && reason="Qtractor's plug-in scanner $scanner is missing"
[ -n "$reason" ] && skip_all "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
unset LD_PRELOAD
if [ ! -e /dev/snd/seq ]; then
  printf 'ALSA_0.9 { global: snd_seq_*; local: *; };\n' >"$work/seq.map"
  if ! cc -shared -fPIC -O1 -o "$work/alsa-seq-stub.so" "$root/tests/hosts/qtractor/alsa-seq-stub.c" \
    -Wl,--version-script="$work/seq.map" >"$work/stub.log" 2>&1; then
    reason="no ALSA sequencer here, and its stand-in does not build ($(tail -n 1 "$work/stub.log"))"
    skip_all "$@"
  fi
  stub=$work/alsa-seq-stub.so
else
  stub=""
fi

status=0
for format in "$@"; do
  start=$SECONDS
  case "$format" in
    clap) plugin=$build/plugin/Talvern.clap kind=CLAP name="Kestrune Talvern" ;;
    vst2) plugin=$build/plugin/Talvern.so kind=VST name="Talvern" ;;
    *) echo "unknown format $format (clap, vst2)" >&2; exit 2 ;;
  esac
  if [ ! -e "$plugin" ]; then
    echo "SKIPPED qtractor $format: $plugin is not built"
    continue
  fi
  run=$work/$format
  mkdir -p "$run"
  cp "$plugin" "$run/"
  installed=$run/$(basename "$plugin")
  line=$(printf '%s:%s\n' "$kind" "$installed" | timeout "$limit" "$scanner" 2>"$run/scan.log" | head -n 1)
  if ! [[ "$line" == "$kind|$name|2:2|"*GUI* ]]; then
    echo "FAILED qtractor $format: Qtractor's scanner described it as \"$line\""
    status=1
    continue
  fi
  if [ "$format" = vst2 ]; then
    # Qtractor 0.9.31 as Debian builds it (Qt 6) opens no VST 2.x editor on
    # X11: its Edit command shows nothing and the plug-in is never asked to
    # open one (it makes no display connection), so the editor steps cannot
    # run. The Ardour check has the VST 2.x plug-in in a real host.
    echo "qtractor vst2: Qtractor's scanner lists it ($((SECONDS - start)) s)"
    echo "SKIPPED qtractor vst2 editor and session: Debian's Qtractor 0.9.31 opens no VST 2.x editor window"
    continue
  fi
  if ! LD_PRELOAD=$stub timeout "$limit" python3 "$root/tests/hosts/qtractor/drive.py" "$run" "$format" \
    "$installed"; then
    for f in "$run"/qtractor-*.log; do [ -f "$f" ] && tail -n 8 "$f"; done
    status=1
    continue
  fi
  echo "qtractor $format: passed ($((SECONDS - start)) s)"
done
exit $status
