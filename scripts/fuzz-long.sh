#!/usr/bin/env bash
# Runs every fuzz target for longer than ./test.sh does:
#   scripts/fuzz-long.sh [seconds per target, default 600] [target ...]
# Builds fuzz/ in build/fuzz as ./test.sh does (clang++, libFuzzer, ASan,
# UBSan), then runs the targets one after the other (all of them, or those
# named), each on its corpus in build/fuzz/corpus/<target>/, which grows from
# run to run; what a target finds is kept in build/fuzz/crashes/<target>/,
# its log in build/fuzz/<target>.log.  Prints a summary line per target and
# exits non-zero when any target found something.
set -uo pipefail
PELORIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$PELORIN_ROOT/scripts/common.sh"
source "$PELORIN_ROOT/scripts/fuzz-common.sh"

seconds=${1:-600}
shift || true
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target] [target ...]" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-long: clang++ is not installed (scripts/common.sh installs it)" >&2
  exit 2
fi
wanted=("$@")
for name in "${wanted[@]}"; do
  if ! printf '%s\n' "${PELORIN_FUZZ_TARGETS[@]}" | awk '{ print $2 }' | grep -qx -- "$name"; then
    echo "fuzz-long: no target $name" >&2
    exit 2
  fi
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

echo "=== fuzz-long: configure and build"
if ! fuzz_build "$(build_jobs)"; then
  echo "FAILED: fuzz build"
  exit 1
fi

dir=$PELORIN_FUZZ_DIR
summary=()
found=0
for line in "${PELORIN_FUZZ_TARGETS[@]}"; do
  # shellcheck disable=SC2086
  set -- $line
  seeds=$1 target=$2
  if [ ${#wanted[@]} -ne 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qx -- "$target"; then
    continue
  fi
  echo "=== fuzz-long: $target, $seconds s"
  start=$SECONDS
  if fuzz_run "$seeds" "$target" "$seconds"; then
    outcome=ok
  else
    outcome="FOUND (inputs in $dir/crashes/$target, log in $dir/$target.log)"
    tail -n 40 "$dir/$target.log"
    found=1
  fi
  runs=$(awk -F: '/^stat::number_of_executed_units/ { gsub(/ /, "", $NF); print $NF }' "$dir/$target.log")
  rate=$(awk -F: '/^stat::average_exec_per_sec/ { gsub(/ /, "", $NF); print $NF }' "$dir/$target.log")
  rss=$(awk -F: '/^stat::peak_rss_mb/ { gsub(/ /, "", $NF); print $NF }' "$dir/$target.log")
  inputs=$(find "$dir/corpus/$target" -type f | wc -l)
  summary+=("$(printf '%-20s %6d s %10s runs %7s/s %5s MB %6d inputs  %s' "$target" $((SECONDS - start)) \
                "${runs:-?}" "${rate:-?}" "${rss:-?}" "$inputs" "$outcome")")
done

echo "=== fuzz-long: $seconds s per target"
printf '    %s\n' "${summary[@]}"
exit $found
