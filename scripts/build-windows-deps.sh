#!/usr/bin/env bash
# Builds the Windows dependencies from Debian's source packages with Debian's
# MinGW-w64 cross compiler (POSIX threads) and installs them into a prefix
# keyed by the source versions and the compiler's:
#   OpenCV (core, imgproc, imgcodecs with PNG and JPEG, calib3d) as DLLs,
#   zlib, libpng and libjpeg-turbo linked statically into OpenCV's DLLs,
#   Google Test and Google Mock, and CMake packages for nlohmann/json and
#   CLI11 that hold their headers alone.
# A prefix that is complete is reused. build-deps/windows-mingw links to the
# prefix in use; the preset windows-mingw builds against it. The path of the
# prefix is the last line printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/build-deps
jobs=${PCB_JOBS:-8}
toolchain=$root/cmake/toolchains/mingw-w64-posix.cmake

# A deb-src entry beside each of the machine's own deb entries (deb822 files
# and one-line lists alike), so that apt-get source fetches from the mirrors
# the machine already uses.
source_entries=/etc/apt/sources.list.d/pcb-deb-src.sources
ensure_source_entries() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -e "$file" ] || continue
      # One stanza per paragraph: keep those whose Types name deb, as deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]\n]|$)/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done
    if [ -e /etc/apt/sources.list ]; then
      sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(.*\)$/Types: deb-src\nURIs: \2/p' \
        /etc/apt/sources.list | awk '/^URIs:/ { split($0, f, " "); printf "URIs: %s\nSuites: %s\nComponents:", f[2], f[3];
                                              for (i = 4; i <= length(f); i++) printf " %s", f[i]; printf "\n\n"; next }
                                     { print }'
    fi
  } > "$source_entries"
  echo "Added the source entries $source_entries"
  apt-get update -qq
}

# The versions of a source package in the machine's entries, newest first.
source_versions() {
  apt-cache showsrc "$1" | awk -v p="$1" '/^Package:/ { ok = ($2 == p) } ok && /^Version:/ { print $2 }' \
    | sort -rV | uniq
}

# Unpacks the newest version of a source package that a mirror serves (a
# security update may be listed before its sources are served) into
# $deps/sources, once; prints the unpacked folder.
fetch_source() {
  local source=$1 version folder
  for version in $(source_versions "$source"); do
    folder=$deps/sources/${source}_${version#*:}
    if [ -e "$folder/unpacked" ]; then
      echo "$folder"
      return
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    if (cd "$folder" && apt-get source -qq "$source=$version") >>"$deps/sources/fetch.log" 2>&1; then
      touch "$folder/unpacked"
      echo "$folder"
      return
    fi
    rm -rf "$folder"
  done
  echo "No version of the Debian source package $source could be fetched (see $deps/sources/fetch.log)" >&2
  return 1
}

bash "$root/scripts/install-packages.sh" g++-mingw-w64-x86-64-posix cmake make dpkg-dev xz-utils nlohmann-json3-dev libcli11-dev
ensure_source_entries

sources=(zlib libpng1.6 libjpeg-turbo opencv googletest)
mkdir -p "$deps/sources"
declare -A source_dir
key="gcc-$(x86_64-w64-mingw32-g++-posix -dumpversion)"
for source in "${sources[@]}"; do
  source_dir[$source]=$(fetch_source "$source")
  key+="_$(basename "${source_dir[$source]}")"
done
# The recipe below is part of the key: a changed script builds anew.
key+="_$(sha256sum <"$0" | cut -c1-12)"
key=$(echo "$key" | tr '~+' '..')
prefix=$deps/mingw-$key
link=$deps/windows-mingw

if [ -e "$prefix/complete" ]; then
  ln -sfn "$(basename "$prefix")" "$link"
  echo "$prefix"
  exit 0
fi

started=$SECONDS
work=$deps/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
log=$work/build.log
trap 'echo "Building the Windows dependencies failed; the end of $log:" >&2; tail -n 40 "$log" >&2' ERR
echo "Building the Windows dependencies into $prefix (log: $log)"
cd "$work"
# The unpacked tree of a fetched source package.
find_dir() { find "${source_dir[$1]}" -maxdepth 1 -mindepth 1 -type d | head -n 1; }

cross_cmake() { # source-folder build-folder cmake-options...
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPCB_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >>"$log" 2>&1
  cmake --build "$build" --parallel "$jobs" >>"$log" 2>&1
  cmake --install "$build" >>"$log" 2>&1
}

# Debian's zlib source leaves out the Windows resource file its DLL needs: the
# static library goes into OpenCV's DLLs instead.
echo "  zlib"
cmake -S "$(find_dir zlib)" -B build-zlib -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  >>"$log" 2>&1
cmake --build build-zlib --target zlibstatic --parallel "$jobs" >>"$log" 2>&1
mkdir -p "$prefix/include" "$prefix/lib"
cp "$(find_dir zlib)/zlib.h" build-zlib/zconf.h "$prefix/include/"
cp build-zlib/libzlibstatic.a "$prefix/lib/libz.a"
echo "  libpng"
cross_cmake "$(find_dir libpng1.6)" build-png -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF
echo "  libjpeg-turbo"
cross_cmake "$(find_dir libjpeg-turbo)" build-jpeg -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF
echo "  Google Test"
cross_cmake "$(find_dir googletest)" build-gtest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
# OpenCV's own codecs (PPM, HDR, Sun raster, PFM) stay in, as in Debian's build.
echo "  OpenCV"
cross_cmake "$(find_dir opencv)" build-opencv -DBUILD_LIST=core,imgproc,imgcodecs,calib3d \
  -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
  -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF \
  -DWITH_PNG=ON -DWITH_JPEG=ON -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF \
  -DWITH_OPENEXR=OFF \
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_LAPACK=OFF \
  -DWITH_EIGEN=OFF -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_MSMF=OFF -DWITH_DSHOW=OFF -DWITH_OPENCL=OFF \
  -DWITH_VTK=OFF -DWITH_QUIRC=OFF -DWITH_1394=OFF -DWITH_GTK=OFF -DWITH_WIN32UI=OFF -DWITH_DIRECTX=OFF \
  -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF \
  -DOPENCV_ENABLE_NONFREE=OFF -DINSTALL_CREATE_DISTRIB=OFF

# nlohmann/json and CLI11 are header-only: their headers are copied into a
# folder of their own, so that the cross compiler never sees the host's
# /usr/include, and a package file names that folder alone.
header_package() { # package target header-folder
  local package=$1 target=$2 folder=$3 include=$prefix/headers/$1
  mkdir -p "$include" "$prefix/lib/cmake/$package"
  cp -r "/usr/include/$folder" "$include/"
  cat > "$prefix/lib/cmake/$package/${package}Config.cmake" <<EOF
# $package's headers alone, from Debian's package of the same version.
if(NOT TARGET $target)
  add_library($target INTERFACE IMPORTED)
  set_target_properties($target PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "\${CMAKE_CURRENT_LIST_DIR}/../../../headers/$package")
endif()
EOF
  local version
  version=$(dpkg-query -W -f='${Version}' "$4" | sed 's/-[^-]*$//')
  cat > "$prefix/lib/cmake/$package/${package}ConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
}
header_package nlohmann_json nlohmann_json::nlohmann_json nlohmann nlohmann-json3-dev
header_package CLI11 CLI11::CLI11 CLI libcli11-dev

echo "$key" | tr '_' '\n' > "$prefix/versions.txt"
touch "$prefix/complete"
ln -sfn "$(basename "$prefix")" "$link"
rm -rf "$work"
echo "Built the Windows dependencies in $((SECONDS - started)) s"
echo "$prefix"
