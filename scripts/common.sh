# Shared by run.sh and test.sh: the Debian packages the project needs, and
# the configure/build helpers.

PELORIN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev libusb-1.0-0-dev liblcms2-dev
  libtiff-dev libtiff-tools libimage-exiftool-perl libraw-bin srecord
  fonts-dejavu-core python3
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

# configure_build <build dir> <cmake args...>
configure_build() {
  local dir=$1
  shift
  cmake -S "$PELORIN_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

build_jobs() {
  nproc 2>/dev/null || echo 2
}
