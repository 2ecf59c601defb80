#!/usr/bin/env bash
# Installs, on Debian 12, the packages that building, running and testing
# Kirabo need, and only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libgtest-dev
  libexiv2-dev libavformat-dev
  ffmpeg libheif-examples libimage-exiftool-perl
  fonts-ipafont-gothic
  xvfb xauth xdotool x11-utils python3
  dpkg-dev desktop-file-utils lintian xdg-utils libglib2.0-bin
  appstream man-db groff-base
  weston qt6-wayland
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  clang libclang-rt-14-dev clang-format
  libicu-dev
  exfat-fuse exfatprogs fusefat dosfstools ntfs-3g sshfs openssh-server openssh-client
  xfsprogs btrfs-progs fuse3 util-linux
  samba smbnetfs gvfs-backends gvfs-fuse kio-fuse kio-extras iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
