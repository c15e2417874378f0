#!/usr/bin/env bash
# Builds the Release plug-ins and writes the release archives to dist/:
#   talvern-<version>-windows-x86.zip     Talvern.dll, Talvern.clap, Talvern.vst3 (32-bit Windows)
#   talvern-<version>-windows-x64.zip     Talvern-x64.dll, Talvern.clap, Talvern.vst3 (64-bit Windows)
#   talvern-<version>-linux-x86_64.tar.gz Talvern.so, Talvern.clap, Talvern.vst3, Talvern.lv2 and talvern-render
# each with INSTALL.txt and README.md, plus SHA256SUMS; the Linux archive also
# has FONTS.txt and LGPL-2.1.txt, the licence of the fonts its editor embeds
# (Wine's, from fonts-wine; the Windows editor draws with the system's fonts
# through GDI and embeds none). The archives are
# reproducible: every time stamp is the commit's date (SOURCE_DATE_EPOCH wins
# when set), files are sorted and owned by 0:0 with fixed modes, and the
# binaries are stripped copies (strip writes SOURCE_DATE_EPOCH as a DLL's
# link time; the builds themselves write none).
# Usage: scripts/package.sh [--no-build] [--out DIR]
#   --no-build  archive the binaries already in build/ (the test lanes' builds)
#   --out DIR   write there instead of dist/
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
build=1
out=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build=0 ;;
    --out) out=$2; shift ;;
    *) echo "usage: $0 [--no-build] [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done
export JOBS=${JOBS:-2}
export CCACHE_BASEDIR="$root"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
version=$(sed -n 's/^project(Talvern VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

# preset  archive suffix  plug-in  render host  strip tool  (each archive also holds plugin/Talvern.clap
# and the bundle plugin/Talvern.vst3 with the one binary for its platform)
platforms=(
  "windows   windows-x86  plugin/Talvern.dll      -                  i686-w64-mingw32-strip"
  "windows64 windows-x64  plugin/Talvern-x64.dll  -                  x86_64-w64-mingw32-strip"
  "linux-release linux-x86_64 plugin/Talvern.so   bin/talvern-render strip"
)
clap=plugin/Talvern.clap
bundle=plugin/Talvern.vst3

if [ $build -eq 1 ]; then
  for flag in --windows --windows64; do
    bash scripts/setup.sh $flag >build/package-setup.log 2>&1 ||
      { echo "package: scripts/setup.sh $flag failed: $(tail -n 1 build/package-setup.log)" >&2; exit 1; }
  done
  for p in "${platforms[@]}"; do
    read -r preset _ <<<"$p"
    cmake --preset "$preset" >"build/$preset.configure.log" 2>&1 || { cat "build/$preset.configure.log"; exit 1; }
    lv2=""
    [ "$preset" = linux-release ] && lv2=TalvernLv2
    # shellcheck disable=SC2086
    cmake --build "build/$preset" -j"$JOBS" --target Talvern TalvernClap TalvernVst3 $lv2 talvern-render >"build/$preset.package.log" 2>&1 ||
      { tail -n 40 "build/$preset.package.log"; exit 1; }
  done
fi

install_text() {  # install_text SUFFIX
  case "$1" in
    windows-x86) cat <<'TXT'
Talvern for 32-bit Windows hosts (VST 2.x)

Talvern.dll is for 32-bit DAWs, and for 64-bit DAWs that load 32-bit
plug-ins through a bridge. A 64-bit DAW without a bridge needs
Talvern-x64.dll from the windows-x64 archive instead.

Copy Talvern.dll into the folder your DAW scans for VST 2 plug-ins, for
example C:\Program Files (x86)\VSTPlugins or C:\Program Files (x86)\Common Files\VST2
(the DAW's plug-in settings name the folders it uses), then let the DAW
rescan its plug-ins.

Talvern.clap is the same plug-in for DAWs that load CLAP plug-ins (32-bit
hosts only): copy it into C:\Program Files (x86)\Common Files\CLAP.

Talvern.vst3 (a folder) is the same plug-in for DAWs that load VST3 plug-ins
(32-bit hosts only): copy the whole folder into
C:\Program Files (x86)\Common Files\VST3.
TXT
      ;;
    windows-x64) cat <<'TXT'
Talvern for 64-bit Windows hosts (VST 2.x)

Talvern-x64.dll is for 64-bit DAWs, which is almost every Windows DAW today.
A 32-bit DAW needs Talvern.dll from the windows-x86 archive instead.

Copy Talvern-x64.dll into the folder your DAW scans for VST 2 plug-ins, for
example C:\Program Files\VSTPlugins or C:\Program Files\Common Files\VST2
(the DAW's plug-in settings name the folders it uses), then let the DAW
rescan its plug-ins.

Talvern.clap is the same plug-in for DAWs that load CLAP plug-ins: copy it
into %COMMONPROGRAMFILES%\CLAP (C:\Program Files\Common Files\CLAP).

Talvern.vst3 (a folder) is the same plug-in for DAWs that load VST3 plug-ins:
copy the whole folder into C:\Program Files\Common Files\VST3.
TXT
      ;;
    linux-x86_64) cat <<'TXT'
Talvern for 64-bit Linux hosts (VST 2.x)

Copy Talvern.so into a folder your DAW scans for VST 2 plug-ins:
  ~/.vst                 for your user only
  /usr/lib/vst           for every user (or /usr/local/lib/vst)
Most Linux DAWs also read the folders listed in VST_PATH (separated by ':').
Then let the DAW rescan its plug-ins.

Talvern.clap is the same plug-in for DAWs that load CLAP plug-ins: copy it
into ~/.clap (your user) or /usr/lib/clap (every user).

Talvern.vst3 (a folder) is the same plug-in for DAWs that load VST3 plug-ins:
copy the whole folder into ~/.vst3 (your user) or /usr/lib/vst3 (every user).

Talvern.lv2 (a folder) is the same plug-in for LV2 hosts (Ardour, Qtractor,
Carla, jalv, lv2file), with the factory programs as its presets: copy the
whole folder into ~/.lv2 (your user) or /usr/lib/lv2 (every user), or into a
folder listed in LV2_PATH.

Check the plug-in from the command line (prints its name, parameters and
programs, or says why it does not load):
  ./talvern-render --info ./Talvern.so
  ./talvern-render --info ./Talvern.clap
  ./talvern-render --info ./Talvern.vst3
  ./talvern-render --info ./Talvern.lv2
talvern-render also renders audio files through the plug-in; see
talvern-render --help and README.md.
TXT
      ;;
  esac
}

# The Linux editor carries Wine's "Tahoma", "Tahoma Bold" and "Marlett"
# (platform/ui embeds them from fonts-wine), which come under the LGPL.
fonts_version=$(dpkg-query -W -f='${Version}' fonts-wine 2>/dev/null || true)
[ -n "$fonts_version" ] || { echo "package: fonts-wine is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
lgpl=/usr/share/common-licenses/LGPL-2.1
[ -f "$lgpl" ] || { echo "package: $lgpl is missing" >&2; exit 1; }
fonts_text() {
  cat <<TXT
Fonts in Talvern's editor

The Linux plug-ins (Talvern.so, Talvern.clap, Talvern.vst3) carry three
fonts inside them, with which the editor draws its texts and symbols:
"Tahoma", "Tahoma Bold" and "Marlett" from the Wine project (tahoma.ttf,
tahomabd.ttf and marlett.ttf, taken unchanged from Debian's package
fonts-wine $fonts_version).

These fonts are

  Copyright (c) 1993-2022 Wine project authors

and are free software: you can redistribute them and/or modify them under
the terms of the GNU Lesser General Public License as published by the Free
Software Foundation; either version 2.1 of the License, or (at your option)
any later version. They are distributed in the hope that they will be
useful, but WITHOUT ANY WARRANTY; without even the implied warranty of
MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See LGPL-2.1.txt, beside
this file, for the licence's full text.

Their source (FontForge files in the fonts folder of Wine's source) is in
Wine's releases at https://www.winehq.org and in Debian's source package
wine, version $fonts_version. Only the fonts come under this licence; the
rest of Talvern does not.
TXT
}

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

for p in "${platforms[@]}"; do
  read -r preset suffix plugin render strip <<<"$p"
  name=talvern-$version-$suffix
  dir=$stage/$name
  mkdir -p "$dir"
  [ -f "build/$preset/$plugin" ] || { echo "package: build/$preset/$plugin is missing (build it, or run without --no-build)" >&2; exit 1; }
  "$strip" --strip-unneeded -o "$dir/$(basename "$plugin")" "build/$preset/$plugin"
  [ -f "build/$preset/$clap" ] || { echo "package: build/$preset/$clap is missing (build it, or run without --no-build)" >&2; exit 1; }
  "$strip" --strip-unneeded -o "$dir/Talvern.clap" "build/$preset/$clap"
  vst3=$(cd "build/$preset/$bundle" 2>/dev/null && find Contents -path 'Contents/*-*/Talvern.*' -type f | sort | head -n 1)
  [ -n "$vst3" ] || { echo "package: build/$preset/$bundle is missing (build it, or run without --no-build)" >&2; exit 1; }
  mkdir -p "$dir/Talvern.vst3/$(dirname "$vst3")" "$dir/Talvern.vst3/Contents/Resources"
  "$strip" --strip-unneeded -o "$dir/Talvern.vst3/$vst3" "build/$preset/$bundle/$vst3"
  cp "build/$preset/$bundle/Contents/Resources/moduleinfo.json" "$dir/Talvern.vst3/Contents/Resources/"
  if [ "$render" != "-" ]; then
    "$strip" --strip-unneeded -o "$dir/$(basename "$render")" "build/$preset/$render"
  fi
  install_text "$suffix" >"$dir/INSTALL.txt"
  cp README.md "$dir/README.md"
  if [ "${suffix%%-*}" = linux ]; then
    lv2=build/$preset/plugin/Talvern.lv2
    [ -f "$lv2/manifest.ttl" ] || { echo "package: $lv2 is missing (build it, or run without --no-build)" >&2; exit 1; }
    mkdir -p "$dir/Talvern.lv2"
    "$strip" --strip-unneeded -o "$dir/Talvern.lv2/Talvern.so" "$lv2/Talvern.so"
    cp "$lv2"/*.ttl "$dir/Talvern.lv2/"
    fonts_text >"$dir/FONTS.txt"
    cp "$lgpl" "$dir/LGPL-2.1.txt"
  fi
  if [ "${suffix%%-*}" = windows ]; then
    # Windows readers expect CRLF in the text files.
    sed -i 's/$/\r/' "$dir/INSTALL.txt"
  fi
  find "$dir" -type d -exec chmod 755 {} +
  find "$dir" -type f -exec chmod 644 {} +
  [ "$render" != "-" ] && chmod 755 "$dir/$(basename "$render")"
  [ "${suffix%%-*}" = linux ] && chmod 755 "$dir/$(basename "$plugin")" "$dir/Talvern.clap" "$dir/Talvern.vst3/$vst3" \
    "$dir/Talvern.lv2/Talvern.so"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  if [ "${suffix%%-*}" = windows ]; then
    # -X: no uid/gid or extra time fields; names fed in sorted order.
    (cd "$stage" && find "$name" | sort | zip -X -q -@ "$out/$name.zip")
  else
    tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
      -cf - "$name" | gzip -n -9 >"$out/$name.tar.gz"
  fi
done

(cd "$out" && find . -maxdepth 1 -name 'talvern-*' -printf '%f\n' | sort | xargs sha256sum -- >SHA256SUMS)
cat "$out/SHA256SUMS"
