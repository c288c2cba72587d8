#!/usr/bin/env bash
# one-copy.sh BUILD_DIR PROGRAM... [--shared PROGRAM...]
# Each program's process must hold the stretching and the file log once: the
# program and the libraries of BUILD_DIR it loads (as ldd resolves them)
# together define Stretching::stretch and ZelFilelog::put once each, and the
# log's lock once. A program that linked the shared library and the
# subsystems' objects as well would carry two of each, and two log locks that
# no longer keep its entries whole.
# The programs after --shared run the library a line runs: they load the
# shared library of BUILD_DIR, and that copy is the one, none in the program.
set -euo pipefail

buildDir=$(realpath "$1")
shift

# The demangled names of one function or variable, each counted per definition.
symbols=(
  'Stretching::stretch(cv::Mat const&, PCBOfflineData&, cv::Mat&, int&, '
  'ZelFilelog::put(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)'
  '(anonymous namespace)::logMutex'
)

# The program and the shared objects of the build tree in its process.
processImages()
{
  echo "$1"
  ldd "$1" | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^\//) print $i }' | while read -r library; do
    case $(realpath "$library") in "$buildDir"/*) echo "$library" ;; esac
  done
}

# Definitions of `name` in one image, from its symbol table (the local
# symbols of a library's hidden internals included); a clone the optimiser
# split off is part of the same function.
definitions()
{
  nm -C --defined-only "$1" | cut -d' ' -f3- | grep -v ' \[clone ' | awk -v name="$2" 'index($0, name) == 1' | wc -l
}

failed=0
shared=0
for program in "$@"; do
  if [ "$program" = --shared ]; then
    shared=1
    continue
  fi
  if [ "$shared" -eq 1 ] && ! processImages "$program" | grep -q '/libPCBClassifier\.so[^/]*$'; then
    echo "$(basename "$program"): does not load the shared library of the build tree"
    failed=1
  fi
  for name in "${symbols[@]}"; do
    count=0
    while read -r image; do
      count=$((count + $(definitions "$image" "$name")))
    done < <(processImages "$program")
    if [ "$count" -ne 1 ]; then
      echo "$(basename "$program"): $count definitions of $name in the process"
      failed=1
    fi
    if [ "$shared" -eq 1 ] && [ "$(definitions "$program" "$name")" -ne 0 ]; then
      echo "$(basename "$program"): defines $name itself rather than taking it from the shared library"
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "each program holds one stretching and one log, the shared library's where it must"
exit "$failed"
