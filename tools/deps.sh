#!/usr/bin/env bash
# Installs, with apt-get, what building, running and testing tarvstub needs on Debian 12.
# Packages named as arguments are installed with them (the benchmarks add their references' tools).
set -euo pipefail
pkgs=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
      nlohmann-json3-dev libarchive-dev libcurl4-openssl-dev libwxgtk3.2-dev libgtk-3-dev
      xvfb xauth xdotool xclip x11-apps imagemagick zip unzip python3 openssl
      libglib2.0-dev dbus)
pkgs+=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
