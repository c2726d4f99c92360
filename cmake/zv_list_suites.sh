#!/bin/sh
# zv_list_suites.sh EXECUTABLE OUTPUT
# Writes the GoogleTest suites of EXECUTABLE and the number of cases in each
# as a CMake list, "set(zv_suites Suite count Suite count ...)", into OUTPUT
# (see ZvTestSuites.cmake).
set -eu
exe=$1
out=$2
listing=$("$exe" --gtest_list_tests) || {
  echo "$exe --gtest_list_tests failed" >&2
  exit 1
}
printf '%s\n' "$listing" | awk '
  /^[^ ]/ { if ($1 ~ /\.$/) { suite = substr($1, 1, length($1) - 1); order[++n] = suite }; next }
  /^  [^ ]/ { if (n > 0) count[suite]++ }
  END {
    printf "set(zv_suites"
    for (i = 1; i <= n; i++) printf " \"%s\" %d", order[i], count[order[i]]
    printf ")\n"
  }' > "$out.tmp"
mv "$out.tmp" "$out"
