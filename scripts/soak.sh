#!/usr/bin/env bash
# The long fault soak: builds the soak program (build/release unless
# PELORIN_SOAK_BUILD names another build folder) and runs the real program on
# the simulated camera for [minutes] (default 60) with faults injected at
# random, then prints the figures (steps, faults, time per step, resident
# memory).  The soak program stops at its first failure; this script then
# starts it again with the next seed until the time is used up, so that an
# hour gives an hour of soaking and every failure of it.  Each run's log is
# <folder>/run-<seed>.log and the summary <folder>/soak.log, the folder
# being <build>/soak-long unless PELORIN_SOAK_FOLDER names another.
# PELORIN_SOAK_SEED picks the first seed (default 19), PELORIN_JOBS the
# build's jobs.  Exits non-zero when any run failed.
#
#   scripts/soak.sh          # an hour
#   scripts/soak.sh 5        # five minutes
set -uo pipefail
PELORIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$PELORIN_ROOT/scripts/common.sh"

minutes=${1:-60}
seed=${PELORIN_SOAK_SEED:-19}
build=${PELORIN_SOAK_BUILD:-$PELORIN_ROOT/build/release}
jobs=${PELORIN_JOBS:-$(build_jobs)}
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/CMakeCache.txt" ]; then
  configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
cmake --build "$build" -j "$jobs" --target pelorin_soak || exit 1

folder=${PELORIN_SOAK_FOLDER:-$build/soak-long}
rm -rf "$folder"
mkdir -p "$folder"
# The run keeps its own copy: a rebuild meanwhile does not change it.
cp "$build/soak/pelorin_soak" "$folder/pelorin_soak"
summary=$folder/soak.log
echo "soak: $minutes minutes from seed $seed, logs in $folder" | tee "$summary"
end=$((SECONDS + ${minutes%.*} * 60))
runs=0
failures=0
while [ "$SECONDS" -lt "$end" ]; do
  left=$(( (end - SECONDS + 59) / 60 ))
  log=$folder/run-$seed.log
  "$folder/pelorin_soak" --seed "$seed" --minutes "$left" --folder "$folder/run" > "$log" 2>&1
  status=$?
  runs=$((runs + 1))
  if [ "$status" -eq 0 ]; then
    sed -n '/^soak figures/,$p' "$log" | tee -a "$summary"
  else
    failures=$((failures + 1))
    steps=$(grep -c '^step ' "$log")
    { echo "run of seed $seed FAILED (status $status) after $steps steps:"; grep -A6 '^SOAK FAILURE' "$log"; } |
      tee -a "$summary"
  fi
  seed=$((seed + 1))
done
# The figures of every run together.
awk '/^step [0-9]+ /{ n++; for (i = 6; i < NF; i++) if ($(i + 1) == "s,") t += $i; if ($5 != "none") f++ } END {
       printf "all runs: %d steps, %d with a fault, %.2f s a step\n", n, f, n ? t / n : 0 }' "$folder"/run-*.log |
  tee -a "$summary"
echo "runs: $runs, failed: $failures" | tee -a "$summary"
[ "$failures" -eq 0 ]
