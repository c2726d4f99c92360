# The seeds of a differential script, JOBS at a time: sourced by
# diff-lib.sh and pp-diff.sh, which define one_seed SEED (writing its
# "RESULT ..." lines).
#
#   run_seed_pool FIRST COUNT JOBS RESULTS_FILE
run_seed_pool() {
  local first=$1 count=$2 jobs=$3 results=$4 running=0 s
  : >"$results"
  for ((s = first; s < first + count; s++)); do
    one_seed "$s" >>"$results" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
}
