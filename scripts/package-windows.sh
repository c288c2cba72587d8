#!/usr/bin/env bash
# Builds the Windows package from this checkout: the dependencies (reused when
# present), the windows-mingw build, then cpack -G ZIP. The last line printed
# is the zip's absolute path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh windows-mingw
out=$root/build-mingw/package
cpack -G ZIP --config build-mingw/CPackConfig.cmake -B "$out" >&2
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' build-mingw/CPackConfig.cmake)
zip=$out/$name.zip
[ -f "$zip" ] || { echo "package-windows.sh: cpack made no $zip" >&2; exit 1; }
echo "$zip"
