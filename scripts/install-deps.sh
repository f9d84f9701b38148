#!/usr/bin/env bash
# Installs, only when missing, the Debian packages that the build, the tests and the
# benchmarks need, and Node.js with npm where `node` is missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config curl python3 ca-certificates
  libboost-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev wrk
)
# The browser test drives Chromium headless; recommends would pull a desktop.
browser_packages=(chromium fonts-ipafont-gothic)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "install-deps: installing Debian packages needs root: run as root, or install sudo" >&2
    exit 1
  fi
}

missing() {
  local wanted=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$p")
  done
  echo "${wanted[@]:-}"
}

updated=0
install_missing() {
  local flags=$1; shift
  local need
  need=$(missing "$@")
  [ -z "$need" ] && return 0
  if [ "$updated" -eq 0 ]; then
    as_root apt-get update -qq
    updated=1
  fi
  echo "install-deps: installing $need"
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $flags $need >/dev/null
}

install_missing "" "${packages[@]}"
install_missing "--no-install-recommends" "${browser_packages[@]}"

# Debian's npm conflicts with the Node.js that some machines carry: only where node is absent.
if ! command -v node >/dev/null 2>&1; then
  install_missing "" nodejs npm
fi
