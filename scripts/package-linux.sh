#!/usr/bin/env bash
# Builds the Linux packages from this checkout: the linux build, then the
# Python wheel (python3 -m build, from that tree) and the Debian package
# (cpack -G DEB), both into build/package/. The line before last printed is
# the wheel's absolute path, the last line the .deb's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh linux
out=$root/build/package
# Debian's interpreter, for which the linux preset builds the module and
# whose python3-build serves; the folder build/ here is no Python package.
wheel=$(/usr/bin/python3 -m build --wheel --no-isolation --outdir "$out" . |
        sed -n 's/^Successfully built \(.*\.whl\)$/\1/p')
[ -n "$wheel" ] || { echo "package-linux.sh: python3 -m build made no wheel" >&2; exit 1; }
deb=$(cpack -G DEB --config build/CPackConfig.cmake -B "$out" | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p')
[ -n "$deb" ] || { echo "package-linux.sh: cpack made no .deb" >&2; exit 1; }
echo "$out/$wheel"
echo "$deb"
