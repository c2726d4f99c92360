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

# One generated function is 25 lines of integer arithmetic of every width,
# loops, a switch, arrays, a struct and calls; the file holds as many as fit.
# Every 20 functions start a code section of their own, since one section
# holds at most 65535 line-number entries.
generate() {
  awk -v lines="$1" 'BEGIN {
    print "struct pair { int a; long b; };"
    print "unsigned char bytes[16];"
    print "int words[16];"
    print "long total;"
    functions = int((lines - 4) / 25.05)
    for (i = 0; i < functions; i++) {
      if (i % 20 == 0) printf "#pragma code part%d\n", i / 20
      printf "long f%d(int x, unsigned char y)\n{\n", i
      print "  struct pair p;"
      print "  short long s = 3;"
      print "  int i;"
      print "  p.a = x * 3 + y;"
      print "  p.b = (long)x << 4;"
      print "  for (i = 0; i < 8; i++) {"
      print "    bytes[i] = (unsigned char)(bytes[i] ^ y);"
      print "    words[i & 15] += i * x;"
      print "    s += (short long)words[i] - y;"
      print "  }"
      print "  switch (y & 7) {"
      print "  case 0: p.a += 1; break;"
      print "  case 1: p.a -= 2; break;"
      print "  case 2: p.a ^= 0x55; break;"
      print "  case 5: p.b |= 0x1000; break;"
      print "  default: p.b = -p.b; break;"
      print "  }"
      print "  if (p.a > 100 && s != 0)"
      print "    p.b += p.a / 7 + s % 5;"
      if (i > 0) printf "  p.b += f%d(p.a, y + 1);\n", i - 1
      else print "  p.b += 1;"
      print "  total += p.b;"
      print "  return p.b + s;"
      print "}"
    }
    print "void main(void) { total = f" (functions - 1) "(1, 2); }"
  }' > "$2"
}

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
