#!/usr/bin/env bash
# Installs the Debian packages Cadenzo needs to build, test and benchmark.
# Skips apt-get entirely when every package is already installed, so repeated
# runs of ./run.sh and ./test.sh cost nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format-14
  # libraries
  qt6-base-dev libsdl2-dev libpulse-dev libmpg123-dev libogg-dev libvorbis-dev libsndfile1-dev
  libopenmpt-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsoxr-dev libkissfft-dev libgtest-dev libgmock-dev libbenchmark-dev libflac-dev libopusfile-dev
  nlohmann-json3-dev libcli11-dev
  # headless desktop and sound server for tests
  xvfb xauth x11-utils xdotool pulseaudio pulseaudio-utils xdg-utils imagemagick
  libx11-dev libxdamage-dev
  # a private session bus and its clients (dbus-run-session, dbus-send, gdbus),
  # and a tray host for the tray menu under Xvfb
  dbus-daemon dbus-bin libglib2.0-bin trayer
  fonts-wqy-microhei fonts-liberation
  # the install: icon rendering, and the checks of the desktop entry and metainfo
  librsvg2-bin desktop-file-utils appstream
  # fixture makers and benchmark peers
  ffmpeg lame vorbis-tools sox id3v2 mpg123 libtag1-dev flac opus-tools atomicparsley
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
