#!/bin/sh
# Mutation fuzzer of the two compiler programs, run by hand:
#
#   scripts/fuzz-compiler.sh [-n ITERATIONS] [-s SEED] [-j JOBS] [-t SECONDS] [-o FAILURE_DIR] [-d SEED_DIR]... [-g]
#
# Mutates the tokens and lines of the C programs of the test fixtures and
# the examples (and of each SEED_DIR) and compiles each result with the
# sanitized programs of the test tree (build-test, or $ZV_BUILD_DIR; build
# it first with `make build-test`): both compiler programs, directly and
# through `zorvan`, every storage class, the optimizer on and off and other
# switches. A hang, a signal, a sanitizer report, an internal error, an
# object file left after errors or none after success is a failure; each is
# kept with its source and command line in FAILURE_DIR (by default a new
# directory under $TMPDIR or /tmp, named in the output), and the summary at
# the end groups them by message. `-s SEED -i I -n 1` repeats iteration I.
# With -g the sources are generated in place of mutated: one statement of
# deeply nested conditionals, parentheses, casts, subscripts, calls, unary
# operators or assignments, of nested statements, or a long chain of one
# binary operator over operands of char, int, short long, long or float, at
# depths around and past the compilers' limits; an abort, an internal error,
# "unable to reduce tree" or "yacc stack overflow" is a failure.
# Defaults: 100 iterations, seed 1, 2 jobs, 60 s per compile.
# Exit status 0 without failures, 1 with some, 2 for a bad command line.
#
#   scripts/fuzz-compiler.sh --outputs [ROUNDS]
#
# runs the output strategies below in place of the mutation fuzzer.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}

# --- Output strategies ------------------------------------------------------
# Compiles the C programs of the fixtures and the examples, each with a few
# hundred warnings added, in ways that once lost or misdirected outputs:
# the object and error files named through symbolic links (dangling, to the
# other output, through a linked directory and ".."), standard output a
# pipe closed after one byte (`| head -c 1`), and a file-size limit standing
# in for a full file system (SIGXFSZ ignored, so writes fail). A run is a
# failure when it leaves preprocessed text in TMPDIR, a temporary file, an
# empty error file, two outputs in one file, or ends with status 0 after a
# write failed. ROUNDS (default 1) passes over every program; a failure is
# printed with its command line. Exit status 0 without failures, 1 with some.
output_strategies() {
  rounds=${1:-1}
  bin=$build/bin
  for tool in zorvan-extended zorvan-traditional zorpre; do
    if [ ! -x "$bin/$tool" ]; then
      echo "fuzz-compiler.sh: $bin/$tool is missing; run 'make build-test' first" >&2
      exit 2
    fi
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/zv-outputs.XXXXXX")
  failures=0
  runs=0
  fail() {
    failures=$((failures + 1))
    echo "FAIL [$1] $2"
  }
  # Leftovers of one run in its directory $1: preprocessed text in the
  # private TMPDIR, temporary files, empty error files.
  check_leftovers() {
    if [ -n "$(ls -A "$1/tmp")" ]; then fail "preprocessed text left in TMPDIR" "$2"; fi
    for f in "$1"/*.tmp* "$1"/sub/*.tmp*; do
      if [ -e "$f" ]; then fail "temporary file left: ${f##*/}" "$2"; fi
    done
    for f in "$1"/*.err "$1"/sub/*.err; do
      if [ -f "$f" ] && [ ! -s "$f" ] && [ ! -L "$f" ]; then fail "empty error file ${f##*/}" "$2"; fi
    done
  }
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    for src in $(find "$here/tests/fixtures" "$here/examples" -name '*.c' | sort); do
      for tool in zorvan-extended zorvan-traditional; do
        for strategy in dangling other updir pipe fsize; do
          d=$work/run
          rm -rf "$d"
          mkdir -p "$d/tmp" "$d/sub" "$d/real"
          cp "$src" "$d/w.c"
          i=0
          while [ "$i" -lt 300 ]; do echo "#pragma unknown_$i"; i=$((i + 1)); done >> "$d/w.c"
          ln -s "$d/real" "$d/sub/link"
          runs=$((runs + 1))
          what="$tool $strategy ${src#$here/}"
          case $strategy in
            dangling | other | updir)
              case $strategy in
                dangling) ln -s w.o "$d/e.err"; fe=e.err ;;
                other) echo keep > "$d/w.o"; ln -s w.o "$d/e.err"; fe=e.err ;;
                updir) fe=sub/link/../w.o ;;
              esac
              before=$(ls -l "$d" | md5sum)
              status=0
              (cd "$d" && TMPDIR="$d/tmp" "$bin/$tool" -fo=w.o "-fe=$fe" w.c > /dev/null 2>&1) || status=$?
              if [ "$status" -eq 0 ]; then fail "two outputs in one file accepted" "$what"; fi
              if [ "$(ls -l "$d" | md5sum)" != "$before" ]; then fail "files changed by a refused run" "$what"; fi
              if [ "$strategy" = other ] && [ "$(cat "$d/w.o")" != keep ]; then fail "an output written over" "$what"; fi
              status=0
              (cd "$d" && TMPDIR="$d/tmp" "$bin/zorpre" -o w.o -e "$fe" w.c > /dev/null 2>&1) || status=$?
              if [ "$status" -eq 0 ]; then fail "two outputs in one file accepted" "zorpre $strategy ${src#$here/}"; fi
              if [ "$(ls -l "$d" | md5sum)" != "$before" ]; then fail "files changed by a refused run" "zorpre $what"; fi
              ;;
            pipe)
              (cd "$d" && TMPDIR="$d/tmp" "$bin/$tool" -fo=w.o -fe=w.err w.c 2> /dev/null | head -c 1 > /dev/null) || true
              ;;
            fsize)
              status=0
              (cd "$d" && trap '' XFSZ && ulimit -f 8 && TMPDIR="$d/tmp" "$bin/$tool" -fo=w.o -fe=w.err w.c > /dev/null 2>&1) ||
                status=$?
              if [ "$status" -eq 0 ] && [ -f "$d/w.err" ] && [ "$(wc -c < "$d/w.err")" -ge 4096 ]; then
                fail "status 0 though the error file outgrew the limit" "$what"
              fi
              ;;
          esac
          check_leftovers "$d" "$what"
        done
      done
    done
  done
  rm -rf "$work"
  echo "output strategies: $runs runs, $failures failures"
  [ "$failures" -eq 0 ]
}

if [ "${1:-}" = --outputs ]; then
  shift
  output_strategies "$@"
  exit $?
fi
# --- End of the output strategies --------------------------------------------

fuzzer=$build/tests/zv_compiler_fuzz
if [ ! -x "$fuzzer" ]; then
  echo "fuzz-compiler.sh: $fuzzer is missing; run 'make build-test' first" >&2
  exit 2
fi
exec "$fuzzer" -b "$build/bin" -j 2 "$@"
