# What scripts/csmith-diff.sh and scripts/mixed-diff.sh share: their
# options, the builds of ours, the run of each build against the oracle's
# checksum, the rounds of seeds and the summary. Sourced, not run. The
# caller sets
#   DIFF_NAME    its name in messages (csmith-diff)
#   DIFF_TOOLS   the programs it needs ("csmith avr-gcc simavr timeout")
#   DIFF_PREFIX  the prefix of its scratch directories (zv-csmith)
# and defines one_seed SEED (writing "RESULT ..." lines, with run_builds for
# our side) and keep_case DIR (what a failure keeps besides our log), then
# sources this file with its arguments and calls run_rounds. A caller that
# has options of its own to check defines check_options, which runs once the
# command line is read and before any scratch directory is made.

programs=10 seed=1 builds=rotate jobs=2 keep="" budget=200000000
# Options of zv_csmith_run before the program (the caller may add some).
runner_options=()
while getopts "n:s:c:j:k:B:" opt; do
  case $opt in
    n) programs=$OPTARG ;;
    s) seed=$OPTARG ;;
    c) builds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    k) keep=$OPTARG ;;
    B) budget=$OPTARG ;;
    *) echo "usage: $DIFF_NAME.sh [-n PROGRAMS] [-s SEED] [-c BUILDS] [-j JOBS] [-k KEEP_DIR] [-B BUDGET]" >&2
       exit 2 ;;
  esac
done
case "$programs$seed$jobs$budget" in
  *[!0-9]*) echo "$DIFF_NAME.sh: -n, -s, -j and -B take numbers" >&2; exit 2 ;;
esac

for tool in $DIFF_TOOLS; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$DIFF_NAME.sh: skipped, $tool is not installed (scripts/setup.sh installs csmith, avr-gcc and simavr)"
    exit 77
  fi
done

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/seed-pool.sh
. "$here/scripts/seed-pool.sh"
build=${ZV_BUILD_DIR:-$here/build-test}
adapt=$build/tests/zv_csmith_adapt
runner=$build/tests/zv_csmith_run
header_dir=$here/tests/fuzz/csmith
for tool in "$adapt" "$runner"; do
  if [ ! -x "$tool" ]; then
    echo "$DIFF_NAME.sh: $tool is missing; run 'make build-test' first" >&2
    exit 2
  fi
done

# -scs and -sco make locals static, initialised once at start-up from
# constant initialisers, or overlay: not the automatic locals of standard C
# that csmith's programs rely on. They are only run when asked for by name.
# A build is PROGRAM[:OPTION...]: each option is one of the compiler's
# optimizer switches without its dash (O-, Opa-, pa=2, Ow-, ...; Oi- is
# not among them, it changes what the program means), or ml for the large
# memory model, added after -Oi+.
all_builds="ext ext:O- sca sca:O-"
# The same four in the large memory model (-ml: pointers into program
# memory and to functions of 3 bytes); "all-ml" names them.
ml_builds="ext:ml ext:O-:ml sca:ml sca:O-:ml"
known_programs="ext sca scs sco"
case $builds in
  rotate | all | all-ml) ;;
  *) for b in ${builds//,/ }; do
       case " $known_programs " in
         *" ${b%%:*} "*) ;;
         *) echo "$DIFF_NAME.sh: unknown build '$b' (one of: $known_programs, with :OPTION...)" >&2; exit 2 ;;
       esac
       rest=${b#"${b%%:*}"}
       while [ -n "$rest" ]; do
         rest=${rest#:}
         o=${rest%%:*}
         rest=${rest#"$o"}
         case $o in
           O[-+] | O[mnustbdprw][-+] | Opa[-+] | pa=[1-9] | pa=[1-9][0-9]) ;;
           *) echo "$DIFF_NAME.sh: unknown option '$o' in build '$b'" >&2; exit 2 ;;
         esac
       done
     done ;;
esac

if declare -F check_options >/dev/null; then
  check_options
fi

AVR_MCU=atmega1284p

work=$(mktemp -d "${TMPDIR:-/tmp}/$DIFF_PREFIX-XXXXXX") || exit 2
trap 'rm -rf -- "$work"' EXIT
# Stopped by hand: the seeds in progress stop too.
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
if [ -n "$keep" ]; then
  mkdir -p -- "$keep" || exit 2
else
  keep=$(mktemp -d "${TMPDIR:-/tmp}/$DIFF_PREFIX-failures-XXXXXX") || exit 2
fi

builds_for() {  # seed -> the builds to run
  case $builds in
    all) echo "$all_builds" ;;
    all-ml) echo "$ml_builds" ;;
    rotate) local i=$(($1 % 4)); set -- $all_builds; shift "$i"; echo "$1" ;;
    *) echo "${builds//,/ }" ;;
  esac
}

# run_builds SEED DIR EXPECTED: our builds of DIR/prog.c for the seed, each
# compared with the oracle's checksum; a failure keeps our log and what
# keep_case adds in a directory of the keep directory.
run_builds() {
  local s=$1 d=$2 expected=$3
  local b bd name opt rc got verdict
  for b in $(builds_for "$s"); do
    name=${b%%:*}
    bd=${b//:/_}
    opt=""
    [ "$b" != "$name" ] && opt=-${b#*:} && opt=${opt//:/ -}
    timeout 900 "$runner" -d "$d/$bd" -c "$name" -B "$budget" "${runner_options[@]}" "$d/prog.c" $opt >"$d/$bd.log" 2>&1
    rc=$?
    got=$(grep -o 'checksum=[0-9A-F]\{8\}' "$d/$bd.log" | head -n 1)
    case $rc in
      0) if [ "$got" = "$expected" ]; then verdict=pass; else verdict=mismatch; fi ;;
      2) verdict=build-failed
         # A link that fails (data that does not fit where the command file
         # lets the linker put it, an unresolved symbol) is a failure of its
         # own name, whatever the compilation said before.
         if grep -q '^linking failed:' "$d/$bd.log"; then
           verdict=link-failed
         # A frame over the 96 bytes that indexed addressing reaches, or a
         # statement whose temporaries outgrow their room (error 1307), is a
         # limit of the target, not a fault: a compilation whose only
         # errors are those is skipped.
         elif grep -q '^compiling failed:' "$d/$bd.log" &&
           grep -q -e 'Error \[1300\]' -e 'Error \[1307\]' "$d/$bd.log" &&
           ! grep 'Error \[' "$d/$bd.log" | grep -q -v -e 'Error \[1300\]' -e 'Error \[1307\]'; then
           echo "RESULT $s $b skipped stack frame or temporaries over the limit"; continue
         fi ;;
      3) verdict=run-failed ;;
      5) echo "RESULT $s $b skipped software stack over 256 bytes"; continue ;;
      124) verdict=timeout ;;
      *) verdict="runner-status-$rc" ;;
    esac
    if [ "$verdict" = pass ]; then
      echo "RESULT $s $b pass"
    else
      local k=$keep/$s-$bd
      mkdir -p "$k"
      cp "$d/$bd.log" "$k/" 2>/dev/null
      keep_case "$k"
      echo "RESULT $s $b $verdict oracle $expected ours ${got:-none}: kept in $k"
    fi
  done
}

# The seeds, JOBS at a time, then the results in order and the counts;
# exits 1 when a build failed.
run_rounds() {
  local results=$work/results
  run_seed_pool "$seed" "$programs" "$jobs" "$results"

  sort -n -k2 "$results" | sed 's/^RESULT //'
  local pass skipped frames stacks failed links
  pass=$(grep -c ' pass$' "$results")
  skipped=$(grep -c ' - skipped ' "$results")
  frames=$(grep -c ' skipped stack frame' "$results")
  stacks=$(grep -c ' skipped software stack' "$results")
  failed=$(grep -v -c -e ' pass$' -e ' skipped ' "$results")
  links=$(grep -c '^RESULT [0-9]* [^ ]* link-failed ' "$results")
  echo "$DIFF_NAME: $programs programs from seed $seed: $skipped skipped by the oracle;" \
    "builds: $pass agree, $failed fail ($links of them to link), $frames skipped for a frame or temporaries" \
    "over the limit, $stacks for a software stack over 256 bytes"
  if [ "$failed" -gt 0 ]; then
    echo "failures kept in $keep"
    exit 1
  fi
  rmdir -- "$keep" 2>/dev/null
  exit 0
}
