#!/usr/bin/env bash
# Installs with apt-get whatever the build needs and is missing (Debian 12, as root).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config lld
  zlib1g-dev libpng-dev libtiff-dev libjpeg62-turbo-dev libqrcodegencpp-dev
  qt6-base-dev qt6-image-formats-plugins fonts-liberation2 fonts-dejavu-core libcurl4-openssl-dev libpcsclite-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  openssl rsync clang-format python3
  clang libclang-rt-14-dev
  libcups2-dev cups-daemon cups-client poppler-utils zbar-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
