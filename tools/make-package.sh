#!/usr/bin/env bash
# Builds the Release gateway and makes its Debian package with CPack.
#   tools/make-package.sh [--build-dir DIR] [--out DIR] [--revision N]
# Prints the path of the package on standard output; everything else goes to
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
out=build/package
revision=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --revision) revision=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--out DIR] [--revision N]" >&2; exit 2 ;;
  esac
done

# dpkg-shlibdeps (dpkg-dev) finds the library packages the programs link.
scripts/install-deps.sh dpkg-dev >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELM_BUILD_TESTS=OFF >&2
cmake --build "$build" >&2
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_PACKAGE_RELEASE="$revision" >&2
# CPack leaves its staging tree beside the package.
rm -rf "$out/_CPack_Packages"
package=$(ls -t "$out"/qelmtcpgate_*-"$revision"_*.deb 2>/dev/null | head -n 1)
[ -f "$package" ] || { echo "no package made in $out" >&2; exit 1; }
echo "$package"
