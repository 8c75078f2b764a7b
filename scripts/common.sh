# Shared by run.sh and test.sh: the Debian packages the project needs, and
# the configure/build helpers.

PELORIN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev libusb-1.0-0-dev liblcms2-dev
  libtiff-dev libtiff-tools libimage-exiftool-perl libraw-bin srecord
  fonts-dejavu-core python3 clang desktop-file-utils
)

# Installs the packages that are missing, or says how to when not root.
ensure_packages() {
  local missing=()
  local p
  for p in "${PELORIN_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing. Install them with:"
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

# Compiler launcher: ccache when it is on PATH (its cache is the user's own,
# ~/.cache/ccache unless CCACHE_DIR says otherwise), nothing otherwise.
# PELORIN_CCACHE=0 turns it off.  Sets PELORIN_LAUNCHER_ARGS.
choose_compiler_launcher() {
  if [ "${PELORIN_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
    # Paths inside the source tree are hashed relative to it, so another
    # clone of the project shares the cache; the precompiled headers need
    # the sloppiness settings to be cached at all.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PELORIN_ROOT}"
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    PELORIN_LAUNCHER_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  else
    PELORIN_LAUNCHER_ARGS=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
  fi
}

# configure_build <build dir> <cmake args...>
configure_build() {
  local dir=$1
  shift
  choose_compiler_launcher
  cmake -S "$PELORIN_ROOT" -B "$dir" -G Ninja "${PELORIN_LAUNCHER_ARGS[@]}" "$@" >/dev/null
}

build_jobs() {
  nproc 2>/dev/null || echo 2
}
