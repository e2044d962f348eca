#!/bin/sh
# Starts boxliftpad under a virtual X server and saves a picture of each of
# its five pages; the first page also becomes docs/boxliftpad.png.
#
# Usage: tools/screenshots.sh [build-dir] [output-dir]
#   build-dir   where boxliftpad was built (default: build)
#   output-dir  where page1.png ... page5.png go (default: build-dir/screenshots)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
exe=$build/shell/qt/boxliftpad
if [ ! -x "$exe" ]; then
  echo "screenshots: $exe not found; build boxliftpad first" >&2
  exit 1
fi
case $out in /*) ;; *) out=$(pwd)/$out ;; esac

# The program keeps its configuration beside itself, so it runs from a
# scratch copy with a settings file and a few file names to show.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/boxliftpad"
cp "$root/converter/default.ini" "$work/default.ini"
printf '[FOLDERS]\r\nFileNameTable=report.txt\r\nFileNameHtml=report.html\r\nFileNameIni=default.ini\r\n' \
  > "$work/boxliftpad.cfg"
: > "$work/report.txt"

mkdir -p "$out"
cd "$work"
if command -v xvfb-run > /dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1024x768x24" ./boxliftpad --screenshots "$out"
else
  echo "screenshots: xvfb-run not found, drawing offscreen" >&2
  QT_QPA_PLATFORM=offscreen ./boxliftpad --screenshots "$out"
fi

mkdir -p "$root/docs"
cp "$out/page1.png" "$root/docs/boxliftpad.png"
echo "screenshots: $out/page1.png ... page5.png, first page in docs/boxliftpad.png"
