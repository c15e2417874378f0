#!/usr/bin/env bash
# The plug-in in a real host: Debian's Ardour 7, headless, once per format.
# For each format it
#   1. has Ardour's own scanner index the installed plug-in (VST 2.x, VST3;
#      LV2 bundles are found through LV2_PATH),
#   2. in ardour7-lua (scripts/ardour/create.lua): checks that Ardour lists
#      the plug-in with its vendor, puts it on a stereo track after Ardour's
#      noise generator, sets a list parameter, automates MainOut (0 dB, then
#      -48 dB after two seconds) and saves the session,
#   3. renders the session with ardour7-export (a new process) and checks
#      that the automation is heard: the second half is at least 30 dB down,
#   4. loads the session in a new ardour7-lua process (scripts/ardour/reload.lua)
#      and checks that the plug-in, its parameter and its automation are back.
# Everything happens in a temporary HOME, so the user's Ardour settings and
# caches stay untouched.
# Usage: scripts/check-ardour.sh BUILD_DIR FORMAT...   (FORMAT: vst2, vst3, lv2)
# Prints "SKIPPED ardour <format>: <reason>" for what cannot run here; exits 1
# when a check that could run fails. Each Ardour process is bounded in time.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR FORMAT..." >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
shift
lib=/usr/lib/ardour7
limit=${ARDOUR_CHECK_SECONDS:-120}

if [ ! -x "$lib/luasession" ] || [ ! -x "$lib/utils/ardour7-export" ]; then
  for f in "$@"; do echo "SKIPPED ardour $f: Ardour 7 is not installed (Debian package ardour)"; done
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$lib VAMP_PATH=$lib/vamp
# Ardour offers its dummy audio backend (no sound card needed) only when its
# themes path names its GUI's folder.
export ARDOUR_THEMES_PATH=$work/gtk2_ardour
# On CPUs with AVX-512 Ardour's start-up check of the FPU stops unless it is
# given the flags to use.
grep -qw avx512f /proc/cpuinfo 2>/dev/null && export ARDOUR_FPU_FLAGS=95
mkdir -p "$HOME/.config/ardour7" "$work/vst2" "$HOME/.vst3" "$work/lv2"
cat >"$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="discover-plugins-on-start" value="1"/>
    <Option name="plugin-path-lxvst" value="$work/vst2"/>
    <Option name="plugin-path-vst3" value="$HOME/.vst3"/>
  </Config>
</Ardour>
XML

status=0
fail() {
  echo "FAILED ardour $1: $2"
  [ -f "$work/$1.log" ] && tail -n 15 "$work/$1.log"
  status=1
}

# render FILE: "first second" RMS levels in dBFS (0.2-1.8 s and 2.2-3.8 s).
levels() {
  python3 - "$1" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1])
n, ch, rate = w.getnframes(), w.getnchannels(), w.getframerate()
data = struct.unpack("<%dh" % (n * ch), w.readframes(n))
def rms(a, b):
    s = data[int(a * rate) * ch:int(b * rate) * ch]
    return 20 * math.log10(math.sqrt(sum(x * x for x in s) / max(1, len(s))) / 32768 + 1e-12)
print("%.1f %.1f" % (rms(0.2, 1.8), rms(2.2, 3.8)))
PY
}

# Installs each format into Ardour's folders; Ardour notes the new plug-ins
# in a first look, then its scanners index them (in that order: a plug-in
# indexed before Ardour first saw it stays hidden as "updated").
formats=()
for format in "$@"; do
  case "$format" in
    vst2) plugin=$build/plugin/Talvern.so; [ -f "$plugin" ] && cp "$plugin" "$work/vst2/" ;;
    vst3) plugin=$build/plugin/Talvern.vst3; [ -d "$plugin" ] && cp -r "$plugin" "$HOME/.vst3/" ;;
    lv2) plugin=$build/plugin/Talvern.lv2; [ -d "$plugin" ] && cp -r "$plugin" "$work/lv2/" ;;
    *) echo "unknown format $format (vst2, vst3, lv2)" >&2; exit 2 ;;
  esac
  if [ -e "$plugin" ]; then formats+=("$format"); else echo "SKIPPED ardour $format: $plugin is not built"; fi
done
[ ${#formats[@]} -gt 0 ] || exit 0
export LV2_PATH=$work/lv2${LV2_PATH:+:$LV2_PATH}
if ! timeout "$limit" "$lib/luasession" "$root/scripts/ardour/discover.lua" "$work/discover" >"$work/discover.log" 2>&1 ||
  ! grep -q "^KNOWN" "$work/discover.log"; then
  tail -n 15 "$work/discover.log"
  for f in "${formats[@]}"; do echo "SKIPPED ardour $f: ardour7-lua does not start here"; done
  exit 0
fi

for format in "${formats[@]}"; do
  start=$SECONDS
  case "$format" in
    vst2)
      kind=LXVST name="Kestrune Talvern VST"
      timeout "$limit" "$lib/ardour-vst-scanner" -f -q "$work/vst2/Talvern.so" >"$work/vst2.log" 2>&1 ||
        { fail vst2 "Ardour's VST 2.x scanner refused Talvern.so"; continue; }
      ;;
    vst3)
      kind=VST3 name="Kestrune Talvern"
      timeout "$limit" "$lib/ardour-vst3-scanner" -f -q "$HOME/.vst3/Talvern.vst3" >"$work/vst3.log" 2>&1 ||
        { fail vst3 "Ardour's VST3 scanner refused Talvern.vst3"; continue; }
      ;;
    lv2) kind=LV2 name="Kestrune Talvern" ;;
  esac
  session=$work/session-$format
  if ! timeout "$limit" "$lib/luasession" "$root/scripts/ardour/create.lua" "$session" check "$kind" "$name" \
    Kestrune >>"$work/$format.log" 2>&1 || ! grep -q "^SAVED" "$work/$format.log"; then
    fail "$format" "the session with the plug-in was not made"
    continue
  fi
  # The session's range (what ardour7-export renders), which Ardour's Lua
  # bindings cannot set: four seconds, in Ardour's superclock units.
  sed -i 's|<Locations/>|<Locations><Location id="90000" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
    "$session/check.ardour"
  if ! timeout "$limit" "$lib/utils/ardour7-export" -b 16 -o "$work/$format.wav" "$session" check \
    >>"$work/$format.log" 2>&1 || [ ! -s "$work/$format.wav" ]; then
    fail "$format" "ardour7-export rendered nothing"
    continue
  fi
  read -r first second <<<"$(levels "$work/$format.wav")"
  if ! python3 -c "import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if a > -40 and a - b >= 30 else 1)" \
    "$first" "$second"; then
    fail "$format" "the render does not follow MainOut's automation ($first dBFS, then $second dBFS)"
    continue
  fi
  if ! timeout "$limit" "$lib/luasession" "$root/scripts/ardour/reload.lua" "$session" check "$name" \
    >>"$work/$format.log" 2>&1 || ! grep -q "^RELOADED" "$work/$format.log"; then
    fail "$format" "the session did not come back with the plug-in's state"
    continue
  fi
  echo "ardour $format: listed by its vendor, rendered ($first dBFS, then $second dBFS after the automation), reloaded with its state intact ($((SECONDS - start)) s)"
done
exit $status
