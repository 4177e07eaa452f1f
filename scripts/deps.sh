#!/usr/bin/env bash
# Installs the Debian packages a step needs, only those that are missing.
# Usage: source scripts/deps.sh; vyr_need_packages pkg...
vyr_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  if [ -z "${VYR_APT_UPDATED:-}" ]; then
    $sudo apt-get update -qq >&2
    export VYR_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# What every build needs; zlib for the block library (the 32-bit Linux build
# adds zlib1g-dev:i386).
vyr_need_build_tools() {
  vyr_need_packages build-essential cmake ninja-build pkg-config binutils zlib1g-dev
}

# Lets apt install packages of the i386 architecture (wine32, the -m32 test
# libraries); the next vyr_need_packages then reads the package lists anew.
vyr_need_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo dpkg --add-architecture i386
  unset VYR_APT_UPDATED
}
