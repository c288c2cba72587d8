#!/usr/bin/env bash
# Classifies the same images with the Linux build (preset linux) and the
# Windows build (preset windows-mingw, under Wine) and compares, case by case,
# the records (pcb-classify's JSON Lines) and the pass details byte for byte,
# and the diagnostic log's lines without their time stamps:
#   examples   the bundled example boards against the three example products
#   scene-*    corpus scenes, each in a run of its own, against two corpus
#              boards taught by the Linux pcb-teach
#   sequence   two scenes in one run (a product's colour weights carry over
#              from the first image to the second)
#   text       a metadata text with a character outside ASCII
#   names      a data set folder and a board file whose names hold characters
#              outside ASCII (the run must classify the board, not only fail
#              alike on both systems)
#   teach      pcb-teach with a golden, a data set folder and a report picture
#              whose names hold characters outside ASCII: the data sets taught
#              must be identical
#   c-host-*   the C interface's C99 host (tests/cinterface/c_host.c) of the
#              Windows build under Wine against the Linux pcb-classify, records
#              and verdicts parsed and compared (compare_records.py): the
#              example boards, and the corpus scenes in one run from files and
#              from padded pixel rows; the same scenes with the host built for
#              MSVC's ABI against the build's PCBClassifier.lib
#              (tests/package/c-hosts/MsvcHost.cmake)
# Usage: scripts/compare-platforms.sh [CORPUS_DIR]; the work goes to
# build-mingw/compare-platforms/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${1:-$root/../shared/corpus}" && pwd)
cd "$root"
bash scripts/setup.sh linux >/dev/null
bash scripts/setup.sh windows-mingw >/dev/null

work=$root/build-mingw/compare-platforms
rm -rf "$work"
mkdir -p "$work/inputs"
# Inputs are named by paths relative to each run's folder, which read the same
# on both systems (an absolute Linux path would be a Windows option).
cp -r examples "$work/inputs/examples"
boards=(ecc83_pp stickhub)
scenes=(ecc83_pp_00 ecc83_pp_03 ecc83_pp_v2_01 stickhub_02 stickhub_05)
mkdir -p "$work/inputs/scenes"
for scene in "${scenes[@]}"; do cp "$corpus/scenes/$scene.jpg" "$work/inputs/scenes/"; done
json_value() { /usr/bin/python3 "$root/scripts/json-value.py" "$@"; }
pixel_size() { json_value "$corpus/boards/$1/info.json" mmPerPixel; }
for board in "${boards[@]}"; do
  build/tools/pcb-teach --golden "$corpus/boards/$board/golden.png" --out "$work/inputs/refs/$board" --kind 1 \
    --primary-id "$board" --pixel-size "$(pixel_size "$board")" >/dev/null 2>&1 || [ $? -eq 3 ]
done

examples=(--reference ../../inputs/examples/references/product-a --reference ../../inputs/examples/references/product-b
          --reference ../../inputs/examples/references/product-c)
corpusRefs=(--reference ../../inputs/refs/ecc83_pp --reference ../../inputs/refs/stickhub)
exampleBoards=()
mkdir -p "$work/inputs/prüfung"
cp -r examples/references/product-b "$work/inputs/prüfung/produkt-b-ü"
cp examples/boards/b-upright.png "$work/inputs/prüfung/platine-ü.png"
cp "$corpus/boards/stickhub/golden.png" "$work/inputs/prüfung/golden-ü.png"
for board in "$work"/inputs/examples/boards/*.png; do exampleBoards+=("../../inputs/examples/boards/$(basename "$board")"); done

classify_linux() { "$root/build/tools/pcb-classify" "$@"; }
classify_windows() { "$root/build-mingw/wine-run.sh" "$root/build-mingw/bin/pcb-classify.exe" "$@"; }
teach_linux() { "$root/build/tools/pcb-teach" "$@"; }
teach_windows() { "$root/build-mingw/wine-run.sh" "$root/build-mingw/bin/pcb-teach.exe" "$@"; }
c_host_records() { # host.exe compare_records.py-arguments...
  local host=$1
  shift
  /usr/bin/python3 "$root/tests/cinterface/compare_records.py" --classify "$root/build/tools/pcb-classify" \
    --host "$root/build-mingw/wine-run.sh" --host-arg "$host" "$@"
}

failures=0
compare_case() { # name pcb-classify-arguments...
  local name=$1 platform file
  shift
  for platform in linux windows; do
    mkdir -p "$work/$name/$platform"
    (cd "$work/$name/$platform" && "classify_$platform" --quiet --json --out records.jsonl --details details.jsonl "$@" \
       >stdout.txt 2>stderr.txt) || true
    cut -f2- "$work/$name/$platform/DebugMessage/Quistor.log" >"$work/$name/$platform/log.txt"
  done
  for file in records.jsonl details.jsonl log.txt; do
    if ! cmp -s "$work/$name/linux/$file" "$work/$name/windows/$file"; then
      echo "compare-platforms: $name: $file differs (diff $work/$name/linux/$file $work/$name/windows/$file)"
      failures=$((failures + 1))
    fi
  done
}

compare_c_host() { # name host.exe compare_records.py-arguments...
  local name=$1
  shift
  mkdir -p "$work/$name/c-host"
  if ! (cd "$work/$name/c-host" && c_host_records "$@" >compare.txt 2>&1); then
    echo "compare-platforms: $name: the C host under Wine differs from the Linux pcb-classify (see $work/$name/c-host/compare.txt)"
    failures=$((failures + 1))
  fi
}

compare_case examples "${examples[@]}" "${exampleBoards[@]}"
for scene in "${scenes[@]}"; do
  compare_case "scene-$scene" "${corpusRefs[@]}" "../../inputs/scenes/$scene.jpg"
done
compare_case sequence "${corpusRefs[@]}" ../../inputs/scenes/ecc83_pp_00.jpg ../../inputs/scenes/ecc83_pp_03.jpg
compare_case text "${examples[@]}" --text 'lot 42/ü' "${exampleBoards[@]}"
compare_case names --reference ../../inputs/prüfung/produkt-b-ü ../../inputs/prüfung/platine-ü.png
for platform in linux windows; do
  # In the test, not an assignment: a run that wrote no record fails the case, not the script.
  if [ "$(json_value "$work/names/$platform/records.jsonl" verdict.primaryId verdict.secondaryId verdict.orientation)" \
       != "PCB-5820 B upright" ]; then
    echo "compare-platforms: names: the $platform build did not classify the board (see $work/names/$platform/stderr.txt)"
    failures=$((failures + 1))
  fi
done

sceneFiles=()
for scene in "${scenes[@]}"; do sceneFiles+=("../../inputs/scenes/$scene.jpg"); done
mingwHost=$root/build-mingw/bin/c_host.exe
msvcHost=$work/c-host-msvc/c_host_msvc.exe
cmake -DCLANG=clang -DLLD_LINK=lld-link \
  -DMINGW_GCC="$(sed -n 's/^set(CMAKE_C_COMPILER \(.*\))$/\1/p' cmake/toolchains/mingw-w64-posix.cmake)" \
  "-DINCLUDE=$root/include;$root/build-mingw/include" -DIMPORT_LIBRARY="$root/build-mingw/PCBClassifier.lib" \
  -DSOURCE="$root/tests/cinterface/c_host.c" -DOUTPUT="$msvcHost" -P tests/package/c-hosts/MsvcHost.cmake
compare_c_host c-host-examples "$mingwHost" "${examples[@]}" "${exampleBoards[@]}"
compare_c_host c-host-scenes "$mingwHost" "${corpusRefs[@]}" "${sceneFiles[@]}"
compare_c_host c-host-scenes-pixels "$mingwHost" --pixels "${corpusRefs[@]}" "${sceneFiles[@]}"
compare_c_host c-host-msvc-scenes "$msvcHost" "${corpusRefs[@]}" "${sceneFiles[@]}"
compare_c_host c-host-msvc-scenes-pixels "$msvcHost" --pixels "${corpusRefs[@]}" "${sceneFiles[@]}"

for platform in linux windows; do
  mkdir -p "$work/teach/$platform"
  (cd "$work/teach/$platform" && "teach_$platform" --golden ../../inputs/prüfung/golden-ü.png --out gelernt-ü --kind 1 \
     --primary-id stickhub --pixel-size "$(pixel_size stickhub)" --report bericht-ü.png >stdout.txt 2>stderr.txt) || [ $? -eq 3 ]
done
if ! [ -f "$work/teach/linux/gelernt-ü/dataset.json" ] || ! [ -f "$work/teach/windows/bericht-ü.png" ] ||
   ! diff -r "$work/teach/linux/gelernt-ü" "$work/teach/windows/gelernt-ü" >/dev/null; then
  echo "compare-platforms: teach: the data sets taught differ or are missing (diff -r $work/teach/linux/gelernt-ü $work/teach/windows/gelernt-ü)"
  failures=$((failures + 1))
fi

cases=$((${#scenes[@]} + 10))
if [ $failures -eq 0 ]; then
  echo "compare-platforms: $cases cases, records, details and log lines identical on Linux and Windows"
else
  echo "compare-platforms: $failures differences in $cases cases"
  exit 1
fi
