#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the programs need.
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config clang-format
    # libraries
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
    libmp3lame-dev libmpg123-dev libpulse-dev libasound2-dev libasound2-plugins libkissfft-dev
    libicu-dev libcurl4-openssl-dev libzip-dev libcli11-dev libssl-dev
    # the update server's https needs the certificate authorities
    ca-certificates
    # tests: GoogleTest, a private sound server, tools that play and measure audio, a virtual X
    libgtest-dev libgmock-dev pulseaudio pulseaudio-utils sox libsox-fmt-all lame mpg123
    xvfb xauth
    # tests: GNU time, for the peak memory of a run
    time
    # tests: language files linked by another toolchain, to cross-check the reader and writer
    binutils-mingw-w64-x86-64
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
