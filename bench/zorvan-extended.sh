#!/bin/sh
# Times the extended compiler program on generated C sources of about 20,000
# lines and of twice that, with the optimizer on and off, and prints lines
# per second and peak memory. Run by hand (not by CI), on an optimised build:
#
#   bench/zorvan-extended.sh [BIN_DIR] [LINES]
#
# BIN_DIR defaults to build/bin, LINES (the smaller size) to 20000. Every file
# is written inside a private temporary directory that is removed at the end.
set -e
BIN="$(cd "${1:-build/bin}" && pwd)"
LINES="${2:-20000}"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The generated source: gen_c_mixed of bench/gen.sh (functions of 25 lines
# of integer arithmetic of every width, loops, a switch, arrays, a struct
# and calls).
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/gen.sh"
generate() { gen_c_mixed "$1" "$2" "$WORK/gnu.c"; }

measure() {  # measure FILE OPTION...
  file="$1"; shift
  lines=$(wc -l < "$file")
  ( cd "$WORK" && /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" \
      "$BIN/zorvan-extended" -p ZNDE23X "$@" "$file" > "$WORK/out.txt" 2>&1 ) || {
    echo "compilation failed:"; head -20 "$WORK/out.txt"; exit 1; }
  read -r user sys peak < "$WORK/time.txt"
  awk -v u="$user" -v s="$sys" -v m="$peak" -v n="$lines" -v o="$*" -v f="$(basename "$file")" 'BEGIN {
    cpu = u + s; if (cpu <= 0) cpu = 0.001
    printf "%-12s %-4s %8d lines %8.2f s %10.0f lines/s %8.1f MB\n", f, (o == "" ? "-O" : o), n, cpu, n / cpu, m / 1024
  }'
  echo "$user $sys" > "$WORK/last.txt"
}

generate "$LINES" "$WORK/small.c"
generate $((LINES * 2)) "$WORK/large.c"

for option in "" "-O-"; do
  # shellcheck disable=SC2086
  measure "$WORK/small.c" $option; read -r u1 s1 < "$WORK/last.txt"
  # shellcheck disable=SC2086
  measure "$WORK/large.c" $option; read -r u2 s2 < "$WORK/last.txt"
  awk -v a="$u1" -v b="$s1" -v c="$u2" -v d="$s2" 'BEGIN {
    small = a + b; if (small <= 0) small = 0.001
    printf "  doubling the input takes %.2fx the time\n", (c + d) / small
  }'
done
