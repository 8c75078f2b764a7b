#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pelorin: on the attached camera
# when there is one, otherwise on the simulated camera.
#   ./run.sh            build and start pelorin
#   ./run.sh --bench    build the benchmarks (bench/) as well, and list them
#   ./run.sh --zenfro   start the firmware loader instead
set -euo pipefail
PELORIN_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$PELORIN_ROOT/scripts/common.sh"

bench=OFF
program=pelorin
for arg in "$@"; do
  case "$arg" in
    --bench) bench=ON ;;
    --zenfro) program=zenfro ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

ensure_packages
build="$PELORIN_ROOT/build/release"
configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_BUILD_BENCH=$bench
# Only the two programs (and the libraries they link): the test suite is
# built by ./test.sh.
cmake --build "$build" -j "$(build_jobs)" --target pelorin zenfro

if [ "$bench" = ON ]; then
  cmake --build "$build" --target benchmarks -j "$(build_jobs)"
  echo "Benchmarks are in $build/bench:"
  ls "$build/bench" | grep '_bench$' || true
  exit 0
fi

exe="$build/app/$program"
[ "$program" = zenfro ] && exe="$build/firmware-loader/zenfro"
if [ ! -x "$exe" ]; then
  echo "$program is not built yet."
  exit 1
fi

# A real camera: a USB device with a still-image interface, or a SCSI device
# of the camera's vendor.  Without one, run on the simulated camera.
camera_attached() {
  local f
  for f in /sys/bus/usb/devices/*/bInterfaceClass; do
    [ -r "$f" ] && [ "$(cat "$f")" = "06" ] && return 0
  done
  for f in /sys/class/scsi_generic/*/device/vendor; do
    [ -r "$f" ] && grep -q '^Quorvtek' "$f" && return 0
  done
  return 1
}

if camera_attached; then
  exec "$exe"
else
  state="${XDG_DATA_HOME:-$HOME/.local/share}/Quorvel Digital Cameras/simulated-camera"
  mkdir -p "$state"
  echo "No camera attached: starting $program on the simulated camera ($state)."
  exec "$exe" "--simulated-camera=$state"
fi
