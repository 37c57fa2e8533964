#!/usr/bin/env bash
# Installs every Debian package that Quorvane's build and tests need.
# Idempotent: packages already present are not touched, and apt-get update
# runs only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  git file
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # dependencies of the system
  libboost-all-dev
  liblog4cxx-dev
  libexpat1-dev
  libprotobuf-dev protobuf-compiler
  libthrift-dev thrift-compiler
  gsoap libgsoap-dev
  libcurl4-openssl-dev
  zlib1g-dev libpng-dev libtiff-dev
  libfreetype-dev
  libmp3lame-dev
  libexempi-dev
  # test tools: media fixtures and oracles, XML validation
  ffmpeg
  libxml2-utils
)

# Each area of the tree may list further packages in scripts/deps.d/<area>.txt
# (one package a line, '#' starts a comment).
for list in "$(dirname "${BASH_SOURCE[0]}")"/deps.d/*.txt; do
  [ -e "$list" ] || continue
  while read -r p _; do
    case "$p" in ''|'#'*) continue ;; esac
    PACKAGES+=("$p")
  done < "$list"
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The tests start vsftpd themselves on loopback ports: the system's own must not run.
if dpkg-query -W -f='${Status}' vsftpd 2>/dev/null | grep -q 'install ok installed'; then
  $SUDO systemctl disable --now vsftpd >/dev/null 2>&1 || true
  $SUDO update-rc.d vsftpd disable >/dev/null 2>&1 || true
  [ -x /etc/init.d/vsftpd ] && { $SUDO /etc/init.d/vsftpd stop >/dev/null 2>&1 || true; }
fi
echo "install-deps: done"
