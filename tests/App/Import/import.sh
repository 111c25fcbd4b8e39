#!/usr/bin/env bash
# The import on the real app under a private headless desktop with a session bus: a widget file handed to
# the running instance opens "Add Widget" with the widget rendered offscreen, and Return adds it to
# "Imported" switched on, where the desktop shows it; a package file copied into the widgets folder opens the
# sheet once, is moved to the Trash after its install, and the same path copied again opens nothing; an
# install link with an ftp address shows the failure and sends no request; an http one downloads from the
# test's loopback server and installs.
# Usage: import.sh ZEMBRIO_EXECUTABLE SERVE_FOLDER_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
serve=${2:?usage: import.sh ZEMBRIO_EXECUTABLE SERVE_FOLDER_EXECUTABLE}
begin_test "$1" "$serve"

open_desktop import
choose_widgets_folder "$home/widgets"
export TMPDIR="$home/tmp"
mkdir -p "$TMPDIR"
prefs="$home/data/Zembrio/widget-settings.json"
start_zembrio zembrio.log

# The id of the one "Add Widget" window on the screen, or nothing.
sheet_window() {
  xdotool search --onlyvisible --name '^Add Widget$' 2>/dev/null | head -n 1 || true
}

# wait_for_sheet: waits until the sheet shows; sets `sheet`.
wait_for_sheet() {
  sheet=
  for _ in $(seq 150); do
    sheet=$(sheet_window)
    [[ -n "$sheet" ]] && return 0
    sleep 0.2
  done
  return 1
}

# green_share WINDOW: the share of the window's pixels that are the fixture widget's green, 0 to 1.
green_share() {
  local info x y width height
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  width=$(awk '/Width:/ { print $2 }' <<<"$info")
  height=$(awk '/Height:/ { print $2 }' <<<"$info")
  import -window root -crop "${width}x${height}+${x}+${y}" +repage png:- 2>/dev/null |
    convert png:- -fuzz 12% -fill black +opaque '#00ff00' -fill white -opaque '#00ff00' -format '%[fx:mean]' info:
}

# wait_for_green WINDOW: until at least 2% of the window is the widget's green.
wait_for_green() {
  for _ in $(seq 150); do
    awk -v share="$(green_share "$1")" 'BEGIN { exit !(share > 0.02) }' && return 0
    sleep 0.2
  done
  return 1
}

# enabled COPY_ID: whether the preferences switch the copy on.
enabled() {
  node -e 'const prefs = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const find = (value) => { if (value && typeof value === "object") { if (value[process.argv[2]]) return value[process.argv[2]];
  for (const inner of Object.values(value)) { const found = find(inner); if (found) return found; } } return null; };
const copy = find(prefs); process.exit(copy && copy.enabled === true ? 0 : 1);' "$prefs" "$1"
}

# press_in_sheet KEY: presses the key in the sheet until the sheet closes, for a window manager that was
# slow to give the sheet the focus; false when it stays open.
press_in_sheet() {
  for _ in $(seq 10); do
    xdotool windowactivate --sync "$sheet" 2>/dev/null || true
    xdotool key "$1" 2>/dev/null || true
    for _ in $(seq 10); do
      [[ -z "$(sheet_window)" ]] && return 0
      sleep 0.2
    done
  done
  return 1
}

# A widget file given to a second instance.
cp "$here/clock.zbwidget" "$home/clock.zbwidget"
(cd "$home" && timeout 30 "$zembrio" ./clock.zbwidget >"$home/zembrio-second.log" 2>&1) ||
  fail "the second instance did not hand over the file"
wait_for_sheet || fail "no Add Widget window appeared for the opened file"
wait_for_green "$sheet" || fail "the sheet never showed the rendered widget"
sleep 0.5
shoot import-sheet
press_in_sheet Return || fail "the sheet stayed open after Add"
installed="$home/widgets/Imported/green-clock.widget"
for _ in $(seq 50); do [[ -f "$installed/index.jsx" ]] && break; sleep 0.2; done
[[ -f "$installed/index.jsx" ]] || fail "Add did not install into $installed"
for _ in $(seq 50); do enabled "Imported-green-clock-widget-index-jsx" && break; sleep 0.2; done
enabled "Imported-green-clock-widget-index-jsx" || fail "the installed copy is not enabled in $prefs"
[[ -f "$home/clock.zbwidget" ]] || fail "an opened file was removed"
wait_for_green "$window" || fail "the installed widget is not on the desktop"
shoot import-desktop

# A package file copied into the widgets folder: offered once, trashed after Add, not offered again.
cp "$here/clock.zbwidget" "$home/widgets/gift.zbwidget"
wait_for_sheet || fail "no Add Widget window appeared for the package file"
wait_for_green "$sheet" || fail "the package file's sheet never showed the rendered widget"
press_in_sheet Return || fail "the package file's sheet stayed open after Add"
for _ in $(seq 50); do [[ ! -e "$home/widgets/gift.zbwidget" ]] && break; sleep 0.2; done
[[ ! -e "$home/widgets/gift.zbwidget" ]] || fail "the package file was not removed after Add"
[[ -f "$home/widgets/Imported/green-clock 2.widget/index.jsx" ]] || fail "the package file was not installed"
cp "$here/clock.zbwidget" "$home/widgets/gift.zbwidget"
sleep 4
[[ -z "$(sheet_window)" ]] || fail "the same package path opened the sheet a second time"

# Install links, against a loopback server of the test's own.
served="$home/served"
mkdir -p "$served"
cp "$here/clock.zbwidget" "$served/clock.zbwidget"
"$serve" "$served" "$home/port" "$home/requests.log" &
pids+=($!)
for _ in $(seq 50); do [[ -s "$home/port" ]] && break; sleep 0.1; done
port=$(cat "$home/port")
touch "$home/requests.log"

timeout 30 "$zembrio" "zembrio://install?url=ftp://127.0.0.1:$port/clock.zbwidget" >>"$home/zembrio-second.log" 2>&1 ||
  fail "the second instance did not hand over the ftp link"
wait_for_sheet || fail "no Add Widget window appeared for the ftp link"
wait_for_output zembrio.log "This install link doesn't contain a widget address." ||
  fail "the ftp link did not show the failure"
sleep 1
[[ ! -s "$home/requests.log" ]] || fail "the ftp link sent a request: $(cat "$home/requests.log")"
shoot import-link-failure
press_in_sheet Escape || fail "Escape did not close the sheet"

timeout 30 "$zembrio" "zembrio://install?url=http://127.0.0.1:$port/clock.zbwidget" >>"$home/zembrio-second.log" 2>&1 ||
  fail "the second instance did not hand over the http link"
wait_for_sheet || fail "no Add Widget window appeared for the http link"
wait_for_green "$sheet" || fail "the downloaded widget was not rendered"
grep -qx "/clock.zbwidget" "$home/requests.log" || fail "the loopback server was not asked for the widget"
press_in_sheet Return || fail "the link's sheet stayed open after Add"
for _ in $(seq 50); do [[ -f "$home/widgets/Imported/green-clock 3.widget/index.jsx" ]] && break; sleep 0.2; done
[[ -f "$home/widgets/Imported/green-clock 3.widget/index.jsx" ]] || fail "the linked widget was not installed"

leftovers=$(find "$TMPDIR" -maxdepth 1 -name 'zembrio-import-*' -o -maxdepth 1 -name 'zembrio-download-*')
[[ -z "$leftovers" ]] || fail "working folders were left behind: $leftovers"

stop_zembrio
echo "the opened file, the package file and the http link were added through the sheet; the ftp link sent nothing"
