#!/bin/bash
# Drives boxliftpad like a user under a virtual X server (xdotool, xclip),
# twice: under the built-in skin on a light desktop and under the Fusion
# style on a dark GTK theme. Each time it
#   1. pastes a sqlite3 -box table from the clipboard (Ctrl+Shift+V),
#      copies the result (Ctrl+Shift+C) and reads the clipboard back as
#      text/html and text/plain;
#   2. pastes a table drawn by python3-rich;
#   3. converts a CP866 document, large enough for the progress to show;
#   4. converts a file without a table;
#   5. cancels a long conversion and checks the old destination is intact;
# and saves a picture of each state. The pictures of the light run go to
# docs/shell-*.png, those of the dark run to docs/shell-*-dark.png.
#
# Usage: tools/drive-shell.sh [build-dir] [output-dir]
# Needs: Xvfb, xdotool, xclip, ImageMagick (import, convert), sqlite3,
# python3-rich, qt6-gtk-platformtheme.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/drive}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
for tool in Xvfb xdotool xclip import convert sqlite3; do
  command -v "$tool" > /dev/null || { echo "drive-shell: $tool is missing" >&2; exit 1; }
done
[ -x "$build/shell/qt/boxliftpad" ] && [ -x "$build/converter/boxlift" ] ||
  { echo "drive-shell: build boxliftpad and boxlift in $build first" >&2; exit 1; }

# The Python that has rich: the first python3 on the path may be another.
py=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import rich' 2> /dev/null; then py=$candidate; break; fi
done
[ -n "$py" ] || { echo "drive-shell: python3-rich is missing" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "${shell_pid:-}" ] && kill "$shell_pid" 2> /dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# The inputs: a sqlite3 -box table, a rich table, a CP866 document with a
# table after a long introduction, a file without a table.
sqlite3 -box :memory: "create table t(name, city, price);
  insert into t values ('Anna', 'Zürich', 12.5), ('Борис', 'Москва', 7);
  select * from t;" > "$work/sqlite.txt"
"$py" - > "$work/rich.txt" << 'EOF'
from rich.console import Console
from rich.table import Table
table = Table(title="Планеты", show_lines=True)
for column in ("Планета", "Радиус, км", "Спутники"):
    table.add_column(column)
table.add_row("Меркурий", "2 440", "0")
table.add_row("Земля", "6 371", "1")
table.add_row("Марс", "3 390", "2")
Console(width=60, color_system=None).print(table)
EOF
printf 'No table here, only prose.\r\n' > "$work/prose.txt"
# About 700 MB of introduction before the table: the first pass reads it
# for a second or two, long enough to see the progress and to cancel.
"$py" - "$work/big.txt" << 'EOF'
import sys
line = b"Introduction to the price list, line of plain text.\r\n"
with open(sys.argv[1], "wb") as f:
    block = line * 20000
    for _ in range(700 * 1024 * 1024 // len(block)):
        f.write(block)
    f.write("Прайс-лист\r\n".encode("cp866"))
    for row in ("┌──────────┬───────┐", "│ Товар    │ Цена  │", "├──────────┼───────┤",
                "│ Чай      │ 120   │", "│ Кофе     │ 340   │", "└──────────┴───────┘"):
        f.write(row.encode("cp866") + b"\r\n")
EOF

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
sleep 1

# window-relative positions of the controls the drive clicks (the window is
# 600 x 400 at its start)
convert_at="470 50"
cancel_at="565 158"

shot() { import -window "$wid" "$out/$name/$1.png"; }
key() { xdotool key --window "$wid" "$@"; sleep 0.3; }
click() { xdotool mousemove --window "$wid" $1 click 1; sleep 0.3; }
# Types a file name into the source field, replacing its text.
source_field() {
  click "170 32"
  key ctrl+a
  xdotool type --window "$wid" "$1"
  sleep 0.2
}
# Empties the destination field, so the name is made from the source's.
clear_destination() {
  click "170 70"
  key ctrl+a BackSpace
}
# Waits until the file exists, then lets the window show the end.
wait_file() {
  for _ in $(seq 150); do
    [ -e "$1" ] && break
    sleep 0.2
  done
  sleep 1
}

run() { # run NAME SKIN [VAR=value...]; an empty SKIN is the built-in one
  name=$1 skin=$2
  shift 2
  mkdir -p "$out/$name"
  rm -f "$work/boxliftpad.cfg" "$work"/*.html
  cp "$build/shell/qt/boxliftpad" "$build/converter/boxlift" "$work/"
  cp "$root/converter/default.ini" "$work/default.ini"
  # (the file is Windows-1251: the skin's name is ASCII)
  printf '[FOLDERS]\r\nFileNameIni=%s/default.ini\r\n' "$work" > "$work/boxliftpad.cfg"
  [ -z "$skin" ] || printf '[VIEW]\r\nSkinName=%s\r\n' "$skin" >> "$work/boxliftpad.cfg"
  (cd "$work" && exec env "$@" ./boxliftpad > "$work/shell.log" 2>&1) &
  shell_pid=$!
  wid=$(xdotool search --sync --name 'Конвертор псевдографических таблиц')
  sleep 1
  # With no window manager, a click gives the window the keyboard.
  click "300 330"

  # 1. sqlite3 -box from the clipboard, then the result copied back.
  xclip -selection clipboard < "$work/sqlite.txt"
  key ctrl+shift+v
  sleep 1.5
  shot paste-sqlite
  key ctrl+shift+c
  xclip -o -selection clipboard -t text/html > "$work/copied.html" 2> /dev/null || true
  xclip -o -selection clipboard -t text/plain > "$work/copied.txt" 2> /dev/null || true
  check "$name: sqlite3 table pasted, copied back as text/html" grep -q '<td align="center">Anna' "$work/copied.html"
  check "$name: and as text/plain" grep -q '<th>city</th>' "$work/copied.txt"

  # 2. a rich table.
  xclip -selection clipboard < "$work/rich.txt"
  key ctrl+shift+v
  sleep 1.5
  shot paste-rich
  key ctrl+shift+c
  xclip -o -selection clipboard -t text/html > "$work/copied.html" 2> /dev/null || true
  check "$name: rich table pasted and copied" grep -q 'Меркурий' "$work/copied.html"

  # 3. a CP866 document: progress, then the result and the message.
  source_field "$work/big.txt"
  click "$convert_at"
  sleep 0.6
  shot progress
  wait_file "$work/big.html"
  shot converted
  check "$name: CP866 document converted" grep -q 'Чай' <(iconv -f cp1251 -t utf-8 "$work/big.html")

  # 4. a file without a table: the Russian error.
  source_field "$work/prose.txt"
  clear_destination
  click "$convert_at"
  sleep 1.5
  shot no-table
  check "$name: no destination for a file without a table" test ! -e "$work/prose.html"

  # 5. cancel a long conversion: the old destination stays.
  printf 'old result\r\n' > "$work/big.html"
  source_field "$work/big.txt"
  clear_destination
  click "$convert_at"
  sleep 0.6
  click "$cancel_at"
  sleep 1.5
  shot cancelled
  check "$name: cancelled, old destination intact" grep -qx $'old result\r' "$work/big.html"
  check "$name: no temporary file left" test -z "$(ls -A "$work" | grep '\.boxlift-')"

  kill "$shell_pid" 2> /dev/null || true
  wait "$shell_pid" 2> /dev/null || true
  shell_pid=
}

run light "" QT_QPA_PLATFORMTHEME=
run dark Fusion QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark

mkdir -p "$root/docs"
for state in paste-sqlite paste-rich progress converted no-table cancelled; do
  convert "$out/light/$state.png" -strip -colors 128 "PNG8:$root/docs/shell-$state.png"
  convert "$out/dark/$state.png" -strip -colors 128 "PNG8:$root/docs/shell-$state-dark.png"
done
echo "drive-shell: pictures in $out/light and $out/dark, copies in docs/shell-*.png"
[ "$failures" = 0 ]
