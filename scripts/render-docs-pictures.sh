#!/usr/bin/env bash
# Renders the pictures the README shows: one overlay of an example board
# (docs/overlay-a-turned.png), one of it turned by 10.5 degrees with the
# tolerant second look (docs/overlay-a-tilted.png), and the run report of the
# example boards and an empty belt, as headless Chromium draws it
# (docs/report.png); and the teach report of a product taught from three of
# its boards with a region excluded (docs/teach-report-goldens.png).
# Chromium is installed here only: the build and the tests do not need it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PCB_TARGET=pcb-classify bash "$root/scripts/setup.sh" linux
PCB_TARGET=pcb-teach bash "$root/scripts/setup.sh" linux
bash "$root/scripts/install-packages.sh" chromium

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chromiumOptions=(--headless --disable-gpu --no-first-run --disable-background-networking
                 --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/chromium")
# Chromium's sandbox refuses to start as root.
[ "$(id -u)" -eq 0 ] && chromiumOptions+=(--no-sandbox)
screenshot() { # screenshot FILE WIDTH,HEIGHT URL
  chromium "${chromiumOptions[@]}" --window-size="$2" --screenshot="$1" "$3" >/dev/null 2>&1
}

# A belt with no board on it: a plain page of belt colour, full camera size.
screenshot "$work/belt.png" 1280,960 'data:text/html,<body style="margin:0;background:%233c3e3a"></body>'

# Run beside the example boards, so the page names them as boards/....
cd "$work"
ln -s "$root/examples/boards" boards
references=()
for dir in "$root"/examples/references/*/; do references+=(--reference "${dir%/}"); done
"$root/build/tools/pcb-classify" --quiet "${references[@]}" --overlay-width 360 --report report \
  --json --out records.jsonl boards belt.png

# Example product A's board turned by 10.5 degrees, beyond the described
# search's reach, classified with the tolerant second look.
/usr/bin/python3 "$root/scripts/turn-image.py" "$root/examples/boards/a-shifted.png" "$work/a-tilted.png" -10.5
"$root/build/tools/pcb-classify" --quiet --tolerant "${references[@]}" --overlay-width 360 --overlay tilted \
  --json --out tilted.jsonl a-tilted.png

# The test boards' product from three of its boards, the place of a plugged
# cable excluded, as docs/teaching.md teaches it.
boards=$root/tests/tools/teach/boards
"$root/build/tools/pcb-teach" --golden "$boards/ecc83-1.png" --golden "$boards/ecc83-2.png" \
  --golden "$boards/ecc83-3.png" --exclude 27,37,11,12 --out ecc83 --kind 1 --primary-id ECC83 \
  --pixel-size 0.1 --max-shift 2 --report ecc83.png --quiet >/dev/null

mkdir -p "$root/docs"
cp "$work/ecc83.png" "$root/docs/teach-report-goldens.png"
cp "$work/report/overlays/a-turned.0.PCB-4711.png" "$root/docs/overlay-a-turned.png"
cp "$work/tilted/a-tilted.0.PCB-4711.png" "$root/docs/overlay-a-tilted.png"
screenshot "$root/docs/report.png" 1100,720 "file://$work/report/index.html"
echo "wrote docs/overlay-a-turned.png, docs/overlay-a-tilted.png, docs/report.png and docs/teach-report-goldens.png"
