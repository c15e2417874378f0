#!/bin/sh
# Debian's lv2file renders the demo mix through Talvern.lv2 with a preset, and
# talvern-render through the bundle with the same preset: the same bits as
# talvern-render through the VST 2.x plug-in's same program.
# Usage: lv2file-render.sh BIN_DIR PLUGIN_DIR. Exit 77 (skipped) without lv2file.
bin=$1 plugins=$2
command -v lv2file >/dev/null || { echo "SKIPPED lv2file: not installed (Debian package lv2file)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2" && cp -r "$plugins/Talvern.lv2" "$work/lv2/" || exit 1
"$bin/talvern-demo" --make "$work/mix.wav" 3 >/dev/null 2>&1 || { echo "talvern-demo made no demo mix"; exit 1; }
"$bin/talvern-render" --plugin "$plugins/Talvern.so" --in "$work/mix.wav" --out "$work/vst2.wav" --program 3 \
  --block 1024 >/dev/null || exit 1
LV2_PATH=$work/lv2 timeout 60 lv2file -i "$work/mix.wav" -o "$work/lv2.wav" -b 1024 -P "Club Punch" \
  https://kestrune.com/plugins/talvern || { echo "lv2file failed"; exit 1; }
cmp "$work/vst2.wav" "$work/lv2.wav" || exit 1
"$bin/talvern-render" --plugin "$plugins/Talvern.lv2" --in "$work/mix.wav" --out "$work/render.wav" --program 3 \
  --block 1024 >/dev/null || exit 1
cmp "$work/vst2.wav" "$work/render.wav" && echo "lv2file and talvern-render: the same bits as the VST 2.x plug-in"
