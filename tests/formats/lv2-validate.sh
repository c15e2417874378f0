#!/bin/sh
# lv2_validate on every description file of the bundle: no error, no warning.
# Usage: lv2-validate.sh BUNDLE. Exit 77 (skipped) without the validator.
bundle=$1
if ! command -v lv2_validate >/dev/null || ! command -v sord_validate >/dev/null; then
  echo "SKIPPED lv2_validate: lv2_validate or sord_validate is not installed (lv2-dev, sordi)"
  exit 77
fi
[ -f "$bundle/manifest.ttl" ] || { echo "no bundle at $bundle"; exit 1; }
out=$(lv2_validate "$bundle"/*.ttl 2>&1)
status=$?
echo "$out" | grep -v '^Skipping'
[ $status -eq 0 ] && echo "$out" | grep -q '^Found 0 errors' && ! echo "$out" | grep -qi '^warning'
