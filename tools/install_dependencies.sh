#!/usr/bin/env bash
# Installs the Debian packages the unit, its tests and its tools need, when any is
# missing. Safe to run again: a machine that has everything is left alone.
# Usage: tools/install_dependencies.sh
set -euo pipefail

packages=(
  cmake make g++ gcc binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  liblapack-dev libblas-dev libgfortran-12-dev
  libmatio-dev zlib1g-dev libsundials-dev uthash-dev
  libxml2-dev libxml2-utils zip unzip python3-matplotlib
  clang libclang-rt-14-dev
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" != "0" ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
