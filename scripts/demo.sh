#!/bin/sh
# The main job on the shipped examples, with the programs built so far.
set -e
BIN="${1:-build/bin}"
OUT="${2:-build/demo}"
rm -rf "$OUT"
mkdir -p "$OUT"
ran=0
echo "Programs built: $(ls "$BIN" 2>/dev/null | tr '\n' ' ')"
if [ "$ran" = 0 ]; then
  echo "No end-to-end step exists yet; the build is the demo."
fi
