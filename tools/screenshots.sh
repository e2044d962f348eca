#!/bin/sh
# Starts boxliftpad under a virtual X server and saves a picture of each of
# its six pages (the last one showing a sample table converted) twice: under the built-in skin on a light desktop
# (output-dir/light) and on a dark desktop theme, where the built-in skin
# takes its dark variant (output-dir/dark, GTK's Adwaita:dark through Qt's
# GTK platform theme). The
# first page of each becomes docs/boxliftpad.png and docs/boxliftpad-dark.png.
#
# Usage: tools/screenshots.sh [build-dir] [output-dir]
#   build-dir   where boxliftpad was built (default: build)
#   output-dir  where light/ and dark/ with page1.png ... page6.png go
#               (default: build-dir/screenshots)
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
# scratch copy with the converter, a settings file and a few file names to
# show.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/boxliftpad"
if [ -x "$build/converter/boxlift" ]; then
  cp "$build/converter/boxlift" "$work/boxlift"
fi
cp "$root/converter/default.ini" "$work/default.ini"
: > "$work/report.txt"

# shoot NAME SKIN [VAR=value...]: the six pages under SKIN into out/NAME.
shoot() {
  name=$1 skin=$2
  shift 2
  printf '[FOLDERS]\r\nFileNameTable=report.txt\r\nFileNameHtml=report.html\r\nFileNameIni=default.ini\r\n' \
    > "$work/boxliftpad.cfg"
  if [ -n "$skin" ]; then
    printf '[VIEW]\r\nSkinName=%s\r\n' "$skin" >> "$work/boxliftpad.cfg"
  fi
  mkdir -p "$out/$name"
  if command -v xvfb-run > /dev/null 2>&1; then
    (cd "$work" && env "$@" xvfb-run -a -s "-screen 0 1024x768x24" ./boxliftpad --screenshots "$out/$name")
  else
    echo "screenshots: xvfb-run not found, drawing offscreen" >&2
    (cd "$work" && env "$@" QT_QPA_PLATFORM=offscreen ./boxliftpad --screenshots "$out/$name")
  fi
}

shoot light "" QT_QPA_PLATFORMTHEME=
# The GTK theme needs a display, so the dark pages need xvfb-run and Qt's
# GTK platform theme (qt6-gtk-platformtheme).
shoot dark "" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark

mkdir -p "$root/docs"
cp "$out/light/page1.png" "$root/docs/boxliftpad.png"
cp "$out/dark/page1.png" "$root/docs/boxliftpad-dark.png"
# Fewer colours keep the pictures in the repository small.
if command -v convert > /dev/null 2>&1; then
  for png in "$root/docs/boxliftpad.png" "$root/docs/boxliftpad-dark.png"; do
    convert "$png" -strip -colors 128 "PNG8:$png"
  done
fi
echo "screenshots: $out/light and $out/dark (page1.png ... page6.png)," \
  "first pages in docs/boxliftpad.png and docs/boxliftpad-dark.png"
