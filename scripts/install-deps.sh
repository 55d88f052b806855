#!/usr/bin/env bash
# Installs the Debian 12 packages that the build needs, skipping those already present.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libcurl4-openssl-dev nlohmann-json3-dev
          libsimpleini-dev libssl-dev libsodium-dev minisign libgtest-dev libbenchmark-dev openssl ca-certificates
          fonts-wqy-microhei xvfb x11-utils xdotool imagemagick clang-14 libclang-rt-14-dev "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
