#!/usr/bin/env bash
# Installs what VELQ needs to build and test, from Debian packages, plus any package
# named on the command line. Quick when everything is already there: apt is only
# touched for missing packages.
#
#   scripts/setup.sh [EXTRA_PACKAGE ...]
set -euo pipefail

packages=(
  g++ cmake make pkg-config git ca-certificates
  libboost-dev libsqlite3-dev libpq-dev libmariadb-dev
  googletest libgtest-dev
  postgresql mariadb-server
  curl procps python3
  dpkg-dev systemd adduser haproxy
  prometheus-cpp-dev prometheus libfmt-dev
  clang-14 libclang-rt-14-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
