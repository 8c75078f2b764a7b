# The fuzz targets' build and runs, shared by ./test.sh and
# scripts/fuzz-long.sh (sourced after scripts/common.sh).  Everything lives in
# build/fuzz: the build, corpus/<target>/ (kept from run to run and seeded
# afresh by the target's seed program each time), crashes/<target>/ (what a
# run found) and <target>.log (libFuzzer's running commentary).

PELORIN_FUZZ_DIR="$PELORIN_ROOT/build/fuzz"

# One line per target: <seed program> <target> <seconds in ./test.sh> <label>.
PELORIN_FUZZ_TARGETS=(
  "tiff_fuzz_seeds tiff_reader_fuzz 60 the TIFF reader"
  "camera_fuzz_seeds camera_reply_fuzz 20 camera replies"
  "settings_fuzz_seeds settings_file_fuzz 20 settings and curve files"
  "header_fuzz_seeds header_sector_fuzz 20 header sectors"
  "firmware_fuzz_seeds focus_firmware_fuzz 20 focus line and firmware images"
  "dng_color_fuzz_seeds dng_color_fuzz 20 the DNG colour file"
  "download_fuzz_seeds download_fuzz 20 the stored-image download"
)

# fuzz_build <jobs>: configures fuzz/ with clang++ and builds it.
fuzz_build() {
  choose_compiler_launcher
  cmake -S "$PELORIN_ROOT/fuzz" -B "$PELORIN_FUZZ_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        "${PELORIN_LAUNCHER_ARGS[@]}" >/dev/null && cmake --build "$PELORIN_FUZZ_DIR" -j "$1"
}

# fuzz_run <seed program> <target> <seconds>: seeds the corpus and runs the
# target; non-zero when the seeds could not be written or the target found
# something (its input is then in crashes/<target>/).
fuzz_run() {
  local seeds=$1 target=$2 seconds=$3 dir=$PELORIN_FUZZ_DIR
  mkdir -p "$dir/corpus/$target" "$dir/crashes/$target"
  "$dir/$seeds" "$dir/corpus/$target" &&
    "$dir/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/crashes/$target/" "$dir/corpus/$target" >"$dir/$target.log" 2>&1
}
