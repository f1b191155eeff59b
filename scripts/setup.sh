#!/usr/bin/env bash
# Installs every Debian package the build, the programs, the tests, the
# benchmarks and the suite's own Debian package (cpack, dpkg-shlibdeps,
# help2man for its manual pages, lintian for its test) need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qtbase5-dev libqwt-qt5-dev libqt5svg5-dev libqt5opengl5-dev libquazip1-qt5-dev
  libavahi-compat-libdnssd-dev avahi-daemon avahi-utils dbus
  libssh-dev libboost-dev qtkeychain-qt5-dev gnome-keyring
  libgtest-dev libgmock-dev
  socat iproute2 tzdata openssh-server openssh-client gesftpserver libfuse3-dev fuse3
  python3 python3-pandas xvfb xauth zip unzip time
  dpkg-dev file desktop-file-utils xdg-utils lintian help2man binutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
