#!/usr/bin/env bash
# Installs what is missing, checks that the includes keep to the layers, then
# builds and runs every test three times:
#   1. a normal build,
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build,
#   3. a ThreadSanitizer build of the libraries without Qt,
# the sanitizer builds with clang++ (it compiles them in two thirds of GCC's
# time, and a second compiler's warnings come with it);
# then, when clang is installed, fuzzes the TIFF reader for 60 seconds and
# each other outside input for 20, half that on fewer than four cores (fuzz/,
# built in build/fuzz).
# Exits non-zero when any test fails.
set -uo pipefail
PELORIN_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$PELORIN_ROOT/scripts/common.sh"
set -e
ensure_packages
set +e

# The includes keep to the layers (HACKING.md) before anything is built.
if ! python3 "$PELORIN_ROOT/scripts/check-layers.py" "$PELORIN_ROOT"; then
  echo "FAILED: layer check (scripts/check-layers.py): the includes listed above point up the layers."
  exit 1
fi

jobs=$(build_jobs)
# Most tests wait on the simulated camera's clock rather than compute, so
# twice as many run side by side as there are cores.
test_jobs=${PELORIN_TEST_JOBS:-$((jobs * 2))}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# A fresh clone in another folder may reuse what ccache holds from an earlier
# one (the debug information then names the earlier folder).
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

failed=()
timings=()
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
# Sets cpu_now to the CPU seconds (user + sys) of the finished child processes
# so far.  Called directly: `times` in a subshell counts only its own children.
cpu_now=0
read_cpu() {
  times > "$cpu_file"
  cpu_now=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); s += a[1] * 60 + a[2] }
                           printf "%.0f\n", s }' "$cpu_file")
}
run_suite() {
  local name=$1
  shift
  local dir="$PELORIN_ROOT/build/$name"
  local start=$SECONDS
  read_cpu
  local cpu_start=$cpu_now
  echo "=== $name: configure and build"
  if ! configure_build "$dir" "$@" || ! cmake --build "$dir" -j "$jobs"; then
    failed+=("$name (build)")
  else
    echo "=== $name: tests"
    if ! ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 900; then
      failed+=("$name (tests)")
    fi
  fi
  read_cpu
  local line="$name: $((SECONDS - start)) s wall, $((cpu_now - cpu_start)) s CPU (user+sys)"
  timings+=("$line")
  echo "=== $line"
}

# Line tables only (-g1): enough for the sanitizers' and a crash's stack
# traces, and a fifth less compile time than full debug information.  The
# tests under the decimal-comma locale run in the release suite.
run_suite release -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
clang_args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
run_suite asan "${clang_args[@]}" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=-O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1" \
  "-DPELORIN_SANITIZE=address,undefined" -DPELORIN_LOCALE_TESTS=OFF
run_suite tsan "${clang_args[@]}" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=-O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1" \
  -DPELORIN_SANITIZE=thread -DPELORIN_WITH_QT=OFF

# The fuzz targets (scripts/fuzz-common.sh): a small clang build of their own
# (libFuzzer, ASan, UBSan), each seeded with the program's own files or the
# simulated insert's answers; the TIFF reader runs for 60 seconds, the others
# for 20 each (half that on fewer than four cores), as many side by side as there are build jobs (each target is
# one process on one core, so each still gets its seconds of fuzzing).  Each
# target's final figures, or the end of its log when it found something, are
# shown here in the list's order once all have ended.
source "$PELORIN_ROOT/scripts/fuzz-common.sh"
# Each target's seconds of fuzzing; on fewer than four cores half as many, so
# that the run stays inside its time on a 2-core machine.
fuzz_seconds() {
  if [ "$jobs" -lt 4 ]; then echo $((($1 + 1) / 2)); else echo "$1"; fi
}
run_fuzz() {
  local start=$SECONDS line dir=$PELORIN_FUZZ_DIR
  echo "=== fuzz: configure and build"
  if ! fuzz_build "$jobs"; then
    failed+=("fuzz (build)")
  else
    for line in "${PELORIN_FUZZ_TARGETS[@]}"; do
      # shellcheck disable=SC2086
      set -- $line
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
      rm -f "$dir/$2.rc"
      ( fuzz_run "$1" "$2" "$(fuzz_seconds "$3")"; echo $? >"$dir/$2.rc" ) &
    done
    wait
    for line in "${PELORIN_FUZZ_TARGETS[@]}"; do
      # shellcheck disable=SC2086
      set -- $line
      echo "=== fuzz: ${*:4}, $(fuzz_seconds "$3") s"
      if [ "$(cat "$dir/$2.rc" 2>/dev/null)" != 0 ]; then
        tail -n 60 "$dir/$2.log"
        failed+=("fuzz (${*:4}; inputs in $dir/crashes/$2, log in $dir/$2.log)")
      else
        grep -E '^(Done|stat::)' "$dir/$2.log" || true
      fi
    done
  fi
  timings+=("fuzz: $((SECONDS - start)) s wall")
}
if command -v clang++ >/dev/null 2>&1; then
  run_fuzz
else
  echo "=== fuzz: skipped (no clang++)"
fi

echo "=== Times ($jobs build jobs, $test_jobs test jobs):"
printf '    %s\n' "${timings[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
