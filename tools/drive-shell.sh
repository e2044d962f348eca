#!/bin/bash
# Drives boxliftpad like a user under a virtual X server (xdotool, xclip),
# twice: under the built-in skin on a light desktop and on a dark GTK theme,
# where it takes its dark variant. Each time it
#   1. pastes a sqlite3 -box table from the clipboard (Ctrl+Shift+V),
#      copies the result (Ctrl+Shift+C) and reads the clipboard back as
#      text/html and text/plain;
#   2. pastes a table drawn by python3-rich;
#   3. converts a CP866 document, large enough for the progress to show;
#   4. converts a file without a table;
#   5. cancels a long conversion and checks the old destination is intact;
#   6. pastes a 150 000-record sqlite3 table and copies the whole result;
#   7. converts a 440 000-record file, whose result copying refuses with a
#      message as too large for the clipboard;
#   8. puts a broken value on a settings page: it is marked, and saving is
#      refused with a message; the settings file stays as it was;
#   9. checks where the keyboard is after a paste: typing there changes no
#      setting;
#  10. a destination named .json with HTML chosen: asked which wins;
#  11. the window grows in height;
#  12. "q2w" typed as the header rows, the page opened by its Alt letter on
#      the Latin layout: marked, saving refused, the file unchanged;
#  13. a second source chosen after a conversion: the destination follows
#      it; an existing file that is not its last result is asked about,
#      kept on "Отмена" and replaced on "Заменить";
#  14. Escape during a long conversion stops it;
#  15. two header rows set on the first page and not saved: a paste takes
#      them; closing asks, and "Не сохранять" leaves the settings file;
# and saves a picture of each state. Before all that, a first start without
# a remembered size opens at two thirds of the screen's height, centred. The pictures of the light run go to
# docs/shell-*.png, those of the dark run to docs/shell-*-dark.png.
#
# Usage: tools/drive-shell.sh [build-dir] [output-dir]
# Needs: Xvfb, xauth, xmodmap (x11-xserver-utils), xdotool, xclip, ImageMagick (import, convert), sqlite3,
# python3-rich, qt6-gtk-platformtheme.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/drive}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
for tool in Xvfb xauth xmodmap xdotool xclip import convert sqlite3; do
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

# The shell opens files through xdg-open: here a stand-in notes the file,
# so a wrong answer opens no program on the drive's display.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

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

# 150 000 records to paste (about 9 MB) and 440 000 in a file (about 39 MB).
for records in 150000 440000; do
  "$py" - "$records" << 'EOF' | sqlite3 -box :memory: > "$work/records-$records.txt"
import sys
print("create table t(id, name, city, price);\nbegin;")
for i in range(int(sys.argv[1])):
    print(f"insert into t values ({i}, 'Позиция {i}', 'Город {i % 97}', {i * 0.5});")
print("commit;\nselect * from t;")
EOF
done

# A display of its own, under a number well away from those desktops and
# other test runs take, so the drive never types into another X server's
# windows. A free number is not enough: any client on the machine that tries
# that number could open a window on it and take the keyboard. The server
# admits only holders of a fresh cookie. It is never reset: a server resets
# when its last client leaves, and refuses clients while it does.
export XAUTHORITY=$work/xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: > "$XAUTHORITY"
: > "$work/server-auth"
DISPLAY=
for _ in $(seq 20); do
  number=$((RANDOM % 800 + 100))
  [ -e "/tmp/.X$number-lock" ] && continue
  xauth -q -f "$work/server-auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
  Xvfb ":$number" -auth "$work/server-auth" -noreset -screen 0 1400x1100x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb=$!
  xauth -q add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
  for _ in $(seq 50); do
    DISPLAY=:$number xmodmap -pke > /dev/null 2>&1 && break
    sleep 0.1
  done
  if DISPLAY=:$number xmodmap -pke > /dev/null 2>&1; then
    export DISPLAY=:$number
    break
  fi
  kill "$xvfb" 2> /dev/null || true
  xvfb=
done
[ -n "$DISPLAY" ] || { echo "drive-shell: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
# The Alt letters of the Russian captions each get a key of their own before
# the shell starts: xdotool would otherwise map a spare key at the moment of
# typing, and the shell may read that key with the keyboard's old map.
spare=($(xmodmap -pke | awk '$NF == "=" && $2 > 8 {print $2}'))
i=0
for letter in sha es te en o be ze de; do
  xmodmap -e "keycode ${spare[$i]} = Cyrillic_$letter Cyrillic_${letter^^}"
  i=$((i + 1))
done
# Whatever stands on the display now is not ours: the drive stops rather
# than type into it.
strangers=$(xdotool search --onlyvisible --name '.' 2> /dev/null | wc -l)
[ "$strangers" = 0 ] || { echo "drive-shell: $strangers foreign windows on $DISPLAY" >&2; exit 1; }

# window-relative positions of the controls the drive clicks (the window is
# 600 x 400 at its start)
convert_at="470 50"
cancel_at="565 158"

shot() { import -window "$wid" "$out/$name/$1.png"; }
# The window's question or message box (the only other window of the shell).
# Waits up to 5 s for the box and prints its window, nothing if none came.
wait_box() {
  local box
  for _ in $(seq 50); do
    box=$(xdotool search --onlyvisible --name 'Конвертор таблиц' 2> /dev/null | head -1)
    [ -n "$box" ] && { echo "$box"; return; }
    sleep 0.1
  done
}
shot_box() {
  local box
  wait_box > /dev/null
  sleep 0.3
  for box in $(xdotool search --onlyvisible --name 'Конвертор таблиц'); do import -window "$box" "$out/$name/$1.png"; done
}
# Asks the window to close, as a window manager's close button does.
close_window() {
  /usr/bin/python3 - "$1" << 'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x.XFlush(display)
EOF
}
# The clipboard as text/plain: its number of table rows.
copied_rows() { xclip -o -selection clipboard -t text/plain 2> /dev/null | grep -o '<tr' | wc -l; }
# Keys and text come from the keyboard, as a user types them, into the
# window, which gets the keyboard's focus first. (Keys sent to a window
# directly reach only some of its handlers, and are now and then lost.)
key() { xdotool windowfocus --sync "$wid"; xdotool key "$@"; sleep 0.3; }
type_text() { xdotool windowfocus --sync "$wid"; xdotool type "$1"; sleep 0.2; }
# Keys for the modal box that is open (the window is blocked meanwhile),
# typed as a user types them: the box gets the keyboard's focus and the keys
# come from the keyboard, so Alt letters and Escape work as they do on a
# desktop. (Keys sent to a window directly reach only some of its handlers.)
# The display is the drive's own, so nothing else can catch these keys.
box_key() {
  local box
  box=$(wait_box)
  if [ -n "$box" ]; then
    xdotool windowfocus --sync "$box" 2> /dev/null || true
    sleep 0.3
    # A box that has had no key yet may drop the first it gets: a lone
    # Shift goes first.
    xdotool key shift 2> /dev/null || true
    sleep 0.3
    xdotool key "$@" 2> /dev/null || true
    sleep 0.5
    if xdotool search --onlyvisible --name 'Конвертор таблиц' 2> /dev/null | grep -qx "$box"; then
      echo "drive-shell: the box took no $* at first, pressed again"
      xdotool key "$@" 2> /dev/null || true
    fi
  else
    echo "drive-shell: no box to answer with $*"
  fi
  sleep 0.5
  # With no window manager the window is not made active again when the box
  # goes, and its keys (Alt letters, Ctrl+Shift+V) work only in an active
  # window: a click on a label makes it so (unless the window has gone).
  click "60 90" 2> /dev/null || true
  # A pointer resting on a control brings up its hint, which stays and takes
  # the clicks meant for what it covers: the pointer goes off the controls.
  xdotool mousemove --window "$wid" 596 4 2> /dev/null || true
}
click() {
  xdotool mousemove --window "$wid" $1 click 1
  sleep 0.3
}
# Types a file name into the source field, replacing its text.
source_field() {
  click "170 32"
  key ctrl+a
  type_text "$1"
  sleep 0.2
  close_completion
}
# A typed path opens the field's list of completions over the fields below;
# it goes with Escape.
close_completion() {
  local popup
  for popup in $(xdotool search --onlyvisible --pid "$shell_pid" --class 'boxliftpad' 2> /dev/null); do
    [ "$popup" = "$wid" ] || xdotool key --window "$popup" Escape 2> /dev/null || true
  done
  key Escape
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

# start_shell [VAR=value...]: starts the shell on the configuration in
# $work and waits for its window ($wid).
start_shell() {
  rm -rf "$work/tmp"
  mkdir -p "$work/tmp"
  (cd "$work" && exec env TMPDIR="$work/tmp" PATH="$work/bin:$PATH" "$@" ./boxliftpad > "$work/shell.log" 2>&1) &
  shell_pid=$!
  wid=$(xdotool search --sync --name 'Конвертор псевдографических таблиц')
  sleep 1
}

run() { # run NAME SKIN [VAR=value...]; an empty SKIN is the built-in one
  name=$1 skin=$2
  shift 2
  mkdir -p "$out/$name"
  rm -f "$work/boxliftpad.cfg" "$work"/*.html "$work/opened"
  cp "$build/shell/qt/boxliftpad" "$build/converter/boxlift" "$work/"
  cp "$root/converter/default.ini" "$work/default.ini"

  # 0. a first start: no size remembered, two thirds of the screen's 1100
  # pixels, centred on it.
  printf '[FOLDERS]\r\nFileNameIni=%s/default.ini\r\n' "$work" > "$work/boxliftpad.cfg"
  start_shell "$@"
  geometry=$(xdotool getwindowgeometry "$wid")
  check "$name: a first start is 733 pixels high" \
    test "$(echo "$geometry" | sed -n 's/.*Geometry: [0-9]*x//p')" = 733
  width=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  left=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')
  check "$name: and centred" test $((left + width / 2 - 700)) -le 2 -a $((left + width / 2 - 700)) -ge -2
  shot first-start
  close_window "$wid"
  wait "$shell_pid" 2> /dev/null || true

  # The steps below click at places of a 600 x 400 window.
  # (the file is Windows-1251: the skin's name is ASCII)
  printf '[FOLDERS]\r\nFileNameIni=%s/default.ini\r\n[DIMENSIONS]\r\nWidth=600\r\nHeight=400\r\n' "$work" \
    > "$work/boxliftpad.cfg"
  [ -z "$skin" ] || printf '[VIEW]\r\nSkinName=%s\r\n' "$skin" >> "$work/boxliftpad.cfg"
  start_shell "$@"
  # Away from the screen's corner, where another client's window may stand,
  # with room to grow.
  xdotool windowmove "$wid" 300 300
  sleep 0.3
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

  # 6. 150 000 records pasted: the first rows are shown, the copy is whole.
  # (a result too large to show whole is kept in the shell's temporary
  # folder, which tells when it is there)
  xclip -selection clipboard < "$work/records-150000.txt"
  started=$(date +%s%N)
  key ctrl+shift+v
  for _ in $(seq 200); do
    ls "$work/tmp"/boxliftpad-result-* > /dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
  key ctrl+shift+c
  for _ in $(seq 10); do
    rows=$(copied_rows)
    [ "$rows" = 150001 ] && break
    sleep 0.5
  done
  echo "$name: 150 000 records pasted and copied whole after $((($(date +%s%N) - started) / 1000000)) ms"
  shot large-paste
  check "$name: 150 000-record paste copied whole (header and every record)" test "$rows" = 150001

  # 7. 440 000 records in a file: converted, the copy refused with a message.
  source_field "$work/records-440000.txt"
  clear_destination
  click "$convert_at"
  wait_file "$work/records-440000.html"
  sleep 2
  shot large-file
  key ctrl+shift+c
  sleep 0.5
  shot_box large-file-refused
  check "$name: 440 000-record result (over 64 MB) refused, the clipboard kept" test "$(copied_rows)" = 150001
  box_key Escape # "Отмена"
  check "$name: nothing opened by the refusal's \"Отмена\"" test ! -e "$work/opened"

  # 8. a broken value: marked as typed, saving refused, the file unchanged.
  cp "$work/default.ini" "$work/default.before"
  key alt+Cyrillic_sha
  click "200 225"
  key ctrl+a
  type_text '{class="wide"'
  sleep 0.3
  shot broken-value
  key alt+Cyrillic_es
  sleep 0.5
  shot_box broken-value-refused
  box_key Return
  check "$name: a broken value is not saved" cmp -s "$work/default.ini" "$work/default.before"
  click "200 225"
  key ctrl+a
  type_text '{}'

  # 9. the keyboard after a paste: typing there changes no setting.
  xclip -selection clipboard < "$work/sqlite.txt"
  key ctrl+shift+v
  sleep 1.5
  key x space
  check "$name: after a paste the keys go to the result view" \
    test "$(xdotool getwindowname "$wid")" = "Конвертор псевдографических таблиц в html-формат"

  # 10. HTML chosen, a .json name: the shell asks which wins.
  source_field "$work/sqlite.txt"
  click "170 70"
  key ctrl+a
  type_text "$work/multi.json"
  close_completion
  click "$convert_at"
  sleep 0.5
  shot_box format-asked
  box_key alt+h # "&HTML в файл …": the format wins
  wait_file "$work/multi.html"
  check "$name: the format won, the name followed it" grep -q '<table' "$work/multi.html"
  check "$name: no HTML written under .json" test ! -e "$work/multi.json"

  # 11. the window grows in height; the result view takes the room.
  xdotool windowsize "$wid" 900 700
  sleep 0.8
  shot grown
  check "$name: the window grew to 700 pixels high" \
    test "$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: [0-9]*x//p')" = 700
  xdotool windowsize "$wid" 600 400
  sleep 0.5

  # 12. "q2w" as the header rows: marked, saving refused, the file as it
  # was. The page opens by the Latin key under its Russian Alt letter.
  key alt+i # "ш"
  click "230 163"
  key ctrl+a
  type_text q2w
  sleep 0.3
  shot number-broken
  key alt+Cyrillic_es
  sleep 0.5
  shot_box number-refused
  box_key Return
  check "$name: \"q2w\" as a number is not saved" cmp -s "$work/default.ini" "$work/default.before"
  click "230 163"
  key ctrl+a
  type_text 1

  # 13. a second source: the destination follows it; an existing file that
  # is not its last result is asked about.
  source_field "$work/sqlite.txt"
  click "$convert_at"
  wait_file "$work/sqlite.html"
  cp "$work/sqlite.html" "$work/sqlite.before"
  printf 'mine\r\n' > "$work/rich.html"
  source_field "$work/rich.txt"
  click "$convert_at"
  sleep 0.5
  shot_box overwrite-asked
  box_key Escape # "Отмена"
  sleep 0.5
  check "$name: another file kept on \"Отмена\"" grep -qx $'mine\r' "$work/rich.html"
  check "$name: the first source's result untouched" cmp -s "$work/sqlite.html" "$work/sqlite.before"
  click "$convert_at"
  sleep 0.5
  box_key alt+Cyrillic_ze # "&Заменить"
  sleep 1.5
  check "$name: replaced on \"Заменить\"" grep -q 'Меркурий' <(iconv -f cp1251 -t utf-8 "$work/rich.html")
  check "$name: the first source's result still untouched" cmp -s "$work/sqlite.html" "$work/sqlite.before"

  # 14. Escape stops a long conversion; the old result stays.
  printf 'old result\r\n' > "$work/big.html"
  source_field "$work/big.txt"
  click "$convert_at" # big.html is big.txt's last result: no question
  sleep 0.6
  key Escape
  sleep 1.5
  shot escape-cancelled
  check "$name: Escape stopped the conversion, old destination intact" grep -qx $'old result\r' "$work/big.html"

  # 15. two header rows on screen, not saved: a paste takes them; closing
  # asks, and "Не сохранять" leaves the file as it was.
  key alt+Cyrillic_sha
  click "230 163"
  key ctrl+a
  type_text 2
  xclip -selection clipboard < "$work/sqlite.txt"
  key ctrl+shift+v
  sleep 1.5
  shot unsaved
  key ctrl+shift+c
  sleep 0.5
  check "$name: unsaved header rows used by the paste" \
    test "$(xclip -o -selection clipboard -t text/plain | grep -o '<th' | wc -l)" = 6
  check "$name: the title marks the unsaved settings" \
    test "$(xdotool getwindowname "$wid")" = "*Конвертор псевдографических таблиц в html-формат"
  close_window "$wid"
  sleep 0.8
  shot_box close-asked
  box_key alt+Cyrillic_en # "&Не сохранять"
  sleep 1
  check "$name: the window closed after \"Не сохранять\"" \
    test -z "$(xdotool search --onlyvisible --name 'Конвертор псевдографических' 2> /dev/null)"
  check "$name: the settings file is as it was" cmp -s "$work/default.ini" "$work/default.before"

  kill "$shell_pid" 2> /dev/null || true
  wait "$shell_pid" 2> /dev/null || true
  shell_pid=
}

run light "" QT_QPA_PLATFORMTHEME=
# The built-in skin on a dark desktop: its dark variant.
run dark "" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark

mkdir -p "$root/docs"
for state in first-start paste-sqlite paste-rich progress converted no-table cancelled large-paste large-file \
  large-file-refused broken-value broken-value-refused format-asked grown number-broken number-refused \
  overwrite-asked escape-cancelled unsaved close-asked; do
  for run in light dark; do
    suffix=
    [ "$run" = dark ] && suffix=-dark
    if [ -e "$out/$run/$state.png" ]; then
      convert "$out/$run/$state.png" -strip -colors 128 "PNG8:$root/docs/shell-$state$suffix.png"
    else
      echo "drive-shell: no picture of $state ($run)"
      failures=$((failures + 1))
    fi
  done
done
echo "drive-shell: pictures in $out/light and $out/dark, copies in docs/shell-*.png"
[ "$failures" = 0 ]
