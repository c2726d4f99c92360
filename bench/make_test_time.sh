#!/bin/sh
# The time of a clean `make test` on two cores: clones the checkout's
# committed state into a scratch directory, and there builds the sanitized
# tree (`make build-test`) and runs the suite (`make test`) pinned to two
# processors with `taskset -c 0,1`, as a CI machine of two cores would (the
# Makefile's JOBS follows `nproc`, which counts the processors it may use).
# Prints the wall-clock and CPU seconds (user + system) of the build, of the
# tests and of both, and the twenty slowest tests.
#
#   bench/make_test_time.sh            # cores 0 and 1
#   CPUS=2,3 bench/make_test_time.sh   # other cores
#
# Needs git, taskset (util-linux) and GNU time (Debian `time`). No compiler
# cache takes part (the Makefile sets none). Everything is written in one
# temporary directory, removed at the end (KEEP=1 keeps it). On a machine
# shared with other work the wall-clock figure grows with the load; the CPU
# figure, which bounds a two-core run at about half of it, varies less.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cpus=${CPUS:-0,1}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zv-make-test.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept $scratch" >&2 || rm -rf -- "$scratch"; }
trap cleanup EXIT

git clone --quiet --no-hardlinks "$here" "$scratch/src"
cd "$scratch/src"

# time -o: "wall user sys" of one phase.
phase() {
  name=$1
  shift
  status=0
  taskset -c "$cpus" /usr/bin/time -f "%e %U %S" -o "$scratch/$name.time" "$@" >"$scratch/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$scratch/$name.log" >&2
    echo "$name failed (status $status)" >&2
    KEEP=1
    exit 1
  fi
}

phase build make build-test
phase test make test

awk -v date="$(date -u +%Y-%m-%d)" -v cpus="$cpus" '
  { wall[NR] = $1; cpu[NR] = $2 + $3; user[NR] = $2; sys[NR] = $3 }
  END {
    printf "make test on cores %s, %s\n", cpus, date
    printf "%-22s %9s %9s %9s %9s\n", "phase", "wall s", "user s", "sys s", "CPU s"
    printf "%-22s %9.0f %9.0f %9.0f %9.0f\n", "configure + build", wall[1], user[1], sys[1], cpu[1]
    printf "%-22s %9.0f %9.0f %9.0f %9.0f\n", "tests", wall[2], user[2], sys[2], cpu[2]
    printf "%-22s %9.0f %9.0f %9.0f %9.0f\n", "make test, clean", wall[1] + wall[2], user[1] + user[2],
           sys[1] + sys[2], cpu[1] + cpu[2]
  }' "$scratch/build.time" "$scratch/test.time"

echo "slowest tests (wall s):"
grep -E '^ *[0-9]+/[0-9]+ Test +#' "$scratch/test.log" |
  sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -n 20
