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
# operators or assignments, or a long chain of one binary operator over
# operands of char, int, short long, long or float, at depths around and
# past the compilers' limits; an abort, an internal error or "unable to
# reduce tree" is a failure.
# Defaults: 100 iterations, seed 1, 2 jobs, 60 s per compile.
# Exit status 0 without failures, 1 with some, 2 for a bad command line.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
fuzzer=$build/tests/zv_compiler_fuzz
if [ ! -x "$fuzzer" ]; then
  echo "fuzz-compiler.sh: $fuzzer is missing; run 'make build-test' first" >&2
  exit 2
fi
exec "$fuzzer" -b "$build/bin" -j 2 "$@"
