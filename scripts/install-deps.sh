#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, in one apt-get run.
#   scripts/install-deps.sh [--test] [package...]
# Without --test: what building the gateway and running it need. With --test:
# also what the tests, the sanitizer and fuzz builds, the screenshots and the
# package check need. Further packages can be named after the options.
set -euo pipefail

run_packages=(g++ cmake ninja-build pkg-config qt6-base-dev libcurl4-openssl-dev nlohmann-json3-dev libpq-dev
              prometheus-cpp-dev qt6-httpserver-dev qt6-websockets-dev libsystemd-dev
              libsimpleini-dev libsodium-dev ca-certificates fonts-wqy-microhei)
test_packages=(libgtest-dev libbenchmark-dev libssl-dev openssl minisign xvfb x11-utils xdotool openbox imagemagick
               clang-14 libclang-rt-14-dev dpkg-dev systemd desktop-file-utils postgresql chromium prometheus)

packages=("${run_packages[@]}")
if [ "${1:-}" = --test ]; then
  packages+=("${test_packages[@]}")
  shift
fi
packages+=("$@")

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
