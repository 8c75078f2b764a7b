#!/usr/bin/env bash
# The test suite (or part of it) on an oversubscribed machine: ctest on a built
# build folder, with --busy N busy processes per core beside it and, with
# --pause, the running test processes stopped for 250 ms at random moments
# (SIGSTOP, then SIGCONT from outside, as a scheduler that forgets a process
# would).  --runs K runs ctest K times in a row and stops at the first failing
# run; a line per run gives the outcome, the wall time and the load.  Arguments
# after "--" go to ctest, after its defaults (--output-on-failure --timeout 900
# -j <2 x cores>), so a later -j or --timeout there wins.  Exits non-zero when
# a run failed.  The busy processes and every test process end with the script
# (also on failure or Ctrl-C), none is left stopped; it writes only in the build
# folder (ctest's own files) and a temporary folder.
#
#   scripts/stress.sh --busy 4 --runs 3
#   scripts/stress.sh --pause --runs 3 -- -L program
#   scripts/stress.sh --build build/asan --busy 2 -- -R '^PanoPage' -j 8
set -euo pipefail
PELORIN_ROOT=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/stress.sh [--build DIR] [--busy N] [--pause] [--runs K] [-- ctest args...]" >&2
  echo "  DIR: a built build folder (default build/release); N busy processes per core;" >&2
  echo "  --pause: stop running tests for 250 ms at random moments; K runs in a row (default 1)" >&2
  exit 2
}

build=$PELORIN_ROOT/build/release
busy=0
pause=0
runs=1
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --busy) [ $# -ge 2 ] || usage; busy=$2; shift 2 ;;
    --pause) pause=1; shift ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) usage ;;
    *) echo "stress.sh: unknown argument '$1'" >&2; usage ;;
  esac
done
[[ $busy =~ ^[0-9]+$ ]] || { echo "stress.sh: --busy takes a number of processes per core, not '$busy'" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "stress.sh: --runs takes a number of runs, not '$runs'" >&2; exit 2; }

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress.sh: $build is not a built build folder (no CTestTestfile.cmake)." >&2
  echo "Build it first, e.g.: cmake --build $build" >&2
  exit 2
fi
# A test program that is missing shows as a test "<program>_NOT_BUILT".
missing=$(ctest --test-dir "$build" -N 2>/dev/null | sed -n 's/.*Test *#[0-9]*: \(.*\)_NOT_BUILT$/\1/p')
if [ -n "$missing" ]; then
  echo "stress.sh: $build is not built (missing: $(echo $missing)); build it first: cmake --build $build" >&2
  exit 2
fi

cores=$(nproc)
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d -t pelorin-stress.XXXXXX)
busy_pids=()
ctest_pid=
pauser_pid=

# Whether a process group has a live member (one that has ended may stay a
# zombie where nothing reaps orphans).
live_states=R,S,D,T,t,W,P,I
group_alive() {
  pgrep -g "$1" -r "$live_states" >/dev/null
}

# end_group <ctest pid>: ends what is left of a ctest run.  ctest runs in a
# process group of its own (job control below), which holds the test processes
# too: the group is stopped, told to end and continued, so that a test stopped
# by the pauser, or started meanwhile, ends as well.
end_group() {
  local group=$1 i
  group_alive "$group" || return 0
  kill -STOP -- "-$group" 2>/dev/null || true
  kill -TERM -- "-$group" 2>/dev/null || true
  kill -CONT -- "-$group" 2>/dev/null || true
  for i in $(seq 50); do
    group_alive "$group" || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}

# await_end <pid...>: until the processes have ended (a zombie has).  The
# script polls instead of using "wait" on them, which can miss an end that
# comes while a signal's trap runs.
await_end() {
  local pid
  for pid in "$@"; do
    while kill -0 "$pid" 2>/dev/null && [[ $(ps -o stat= -p "$pid") != Z* ]]; do
      sleep 0.05
    done
  done
}

# Everything the script started ends with it.
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$pauser_pid" ]; then
    kill -TERM "$pauser_pid" 2>/dev/null || true
    await_end "$pauser_pid"
  fi
  [ -z "$ctest_pid" ] || end_group "$ctest_pid"
  if [ ${#busy_pids[@]} -gt 0 ]; then
    kill -TERM "${busy_pids[@]}" 2>/dev/null || true
    await_end "${busy_pids[@]}"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
# Ctrl-C or a TERM ends the run under way (ctest returns) and the script,
# which then ends everything else from its own course, not from the trap.
interrupted=0
on_signal() {
  interrupted=$1
  if [ -n "$ctest_pid" ]; then
    kill -TERM -- "-$ctest_pid" 2>/dev/null || true
    kill -CONT -- "-$ctest_pid" 2>/dev/null || true
  fi
}
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

# pause_tests <ctest pid> <log>: until told to end, waits 0.2-2 s, stops one
# to three of ctest's test processes for 250 ms and continues them, a line in
# <log> for each such pause.  It waits in "read" on a pipe nobody writes to, so
# that its end is prompt and leaves no "sleep" behind.
pause_tests() {
  local group=$1 log=$2 stopped=() ms gap pids never
  LC_ALL=C # a decimal point in "read -t" whatever the user's locale
  trap '[ ${#stopped[@]} -eq 0 ] || kill -CONT "${stopped[@]}" 2>/dev/null; exit 0' TERM
  mkfifo "$log.never"
  exec {never}<> "$log.never"
  while :; do
    ms=$((200 + RANDOM % 1801))
    printf -v gap '%d.%03d' $((ms / 1000)) $((ms % 1000))
    read -r -t "$gap" -u "$never" || true
    # (None may be running: between two tests, or while ctest starts.)
    pids=($(pgrep -g "$group" -r "$live_states" | grep -vx "$group" | shuf -n $((1 + RANDOM % 3)) || true))
    [ ${#pids[@]} -gt 0 ] || continue
    stopped=("${pids[@]}")
    kill -STOP "${stopped[@]}" 2>/dev/null || true
    sleep 0.25
    kill -CONT "${stopped[@]}" 2>/dev/null || true
    stopped=()
    echo "${pids[*]}" >> "$log"
  done
}

busy_count=$((busy * cores))
for ((i = 0; i < busy_count; i++)); do
  # A name of their own, to be told apart in ps.
  bash -c 'while :; do :; done' pelorin-stress-busy &
  busy_pids+=($!)
done

ctest_args=(--test-dir "$build" --output-on-failure --timeout 900 -j $((2 * cores)) "${extra[@]}")
load="busy $busy per core ($busy_count processes), pauses $([ "$pause" = 1 ] && echo on || echo off)"
summary=()
for ((run = 1; run <= runs; run++)); do
  [ "$interrupted" = 0 ] || exit "$interrupted"
  log=$work/pauses-$run
  : > "$log"
  start=$(date +%s.%N)
  set -m
  ctest "${ctest_args[@]}" < /dev/null &
  ctest_pid=$!
  set +m
  [ "$interrupted" = 0 ] || exit "$interrupted"
  if [ "$pause" = 1 ]; then
    pause_tests "$ctest_pid" "$log" &
    pauser_pid=$!
  fi
  status=0
  wait "$ctest_pid" || status=$?
  [ "$interrupted" = 0 ] || exit "$interrupted"
  if [ -n "$pauser_pid" ]; then
    kill -TERM "$pauser_pid" 2>/dev/null || true
    await_end "$pauser_pid"
    pauser_pid=
  fi
  # A process a test left behind would run on beside the next run.
  end_group "$ctest_pid"
  ctest_pid=
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  outcome=$([ "$status" -eq 0 ] && echo passed || echo "FAILED (ctest status $status)")
  summary+=("run $run/$runs: $outcome, $seconds s, $load, $(wc -l < "$log") pauses given")
  echo "stress: ${summary[-1]}"
  [ "$status" -eq 0 ] || break
done
echo "stress summary:"
printf '  %s\n' "${summary[@]}"
[ "$status" -eq 0 ]
