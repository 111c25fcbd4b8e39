#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop whose session bus has a status area's watcher (the
# test's own), with two copies of a 200 × 120 box in the menu bar: each must register an item named
# "Zembrio." and its copy id, titled with the widget's name; Activate on one must open a popover with the
# box and a 10-point margin around it (220 × 140) at the point given, which a click outside or Escape
# closes; "Remove from Menu Bar" chosen in its menu must clear the copy's flag in the preferences document
# and take the item away.
# Usage: menubar.sh ZEMBRIO_EXECUTABLE FAKE_STATUS_WATCHER
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
watcher_program=${2:-}
begin_test "$@"
[[ -x "$watcher_program" ]] || { echo "usage: $(basename "$0") ZEMBRIO_EXECUTABLE FAKE_STATUS_WATCHER" >&2; exit 2; }

open_desktop menubar "$here/widgets"
prefs="$home/data/Zembrio/widget-settings.json"
mkdir -p "$(dirname "$prefs")"
cp "$here/widget-settings.json" "$prefs"
"$watcher_program" >"$home/watcher.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q watching "$home/watcher.log" && break; sleep 0.1; done
grep -q watching "$home/watcher.log" || fail "the watcher did not start: $(cat "$home/watcher.log")"

start_zembrio zembrio.log
bus_call() { timeout 10 gdbus call --session --dest "$1" --object-path "$2" "${@:3}"; }
property() { bus_call "$1" "$2" --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$3"; }

# The app's own item and one per copy register; the copies' items are found by their ids.
declare -A items=()
deadline=$((SECONDS + 60))
while [[ -z "${items[Zembrio.Box-jsx]:-}" || -z "${items[Zembrio.Box-jsx~2]:-}" ]]; do
  ((SECONDS < deadline)) || fail "the menu-bar copies did not both register: $(cat "$home/watcher.log")"
  while read -r service path; do
    id=$(property "$service" "$path" Id 2>/dev/null | sed -n "s/^(<'\(.*\)'>,)$/\1/p" || true)
    [[ "$id" == Zembrio.* ]] && items[$id]="$service $path"
  done < <(grep -v watching "$home/watcher.log")
  sleep 0.2
done
read -r service path <<<"${items[Zembrio.Box-jsx~2]}"
for name in Title ToolTip; do
  property "$service" "$path" "$name" | grep -qF "'Box'" || fail "the item's $name is not the widget's name: $(property "$service" "$path" "$name")"
done

# popover_id: the popover window, when one is viewable.
popover_id() { xdotool search --onlyvisible --name "^Zembrio Menu Bar Widget$" 2>/dev/null | head -n 1 || true; }
[[ -z "$(popover_id)" ]] || fail "a popover showed before any click"
bus_call "$service" "$path" --method org.kde.StatusNotifierItem.Activate 300 200 >/dev/null \
  || fail "Activate could not be called"
popover=
geometry=
deadline=$((SECONDS + 60))
until [[ "$geometry" == "300 200 220 140" ]]; do
  ((SECONDS < deadline)) || fail "the popover is not 220 × 140 at 300, 200: window '$popover' at '$geometry'"
  sleep 0.2
  popover=$(popover_id)
  [[ -n "$popover" ]] || continue
  geometry=$(xwininfo -id "$popover" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
done
window_x=0 window_y=0
blue="40 90 220"
wait_for_color 410 270 "$blue" 30 || fail "the popover does not show the box (found $(pixel 410 270))"
wait_for_color 305 205 "$(pixel 305 205)" 1
! near "$(pixel 305 205)" "$blue" || fail "the popover's margin is not its own background"
near "$(pixel 309 209)" "$(pixel 305 205)" || fail "the box does not start 10 points in (found $(pixel 309 209))"
shoot menubar-popover
if [[ -n "${ZEMBRIO_TEST_SHOTS:-}" ]]; then
  import -window root -crop 260x180+280+180 "$ZEMBRIO_TEST_SHOTS/menubar-popover-crop.png"
fi

# A click outside closes it.
xdotool mousemove 900 600 click 1
for _ in $(seq 100); do [[ -z "$(popover_id)" ]] && break; sleep 0.1; done
[[ -z "$(popover_id)" ]] || fail "a click outside left the popover open"

# Opened again at another point, Escape closes it.
bus_call "$service" "$path" --method org.kde.StatusNotifierItem.Activate 700 100 >/dev/null \
  || fail "Activate could not be called again"
for _ in $(seq 100); do [[ -n "$(popover_id)" ]] && break; sleep 0.1; done
popover=$(popover_id)
[[ -n "$popover" ]] || fail "a second Activate opened no popover"
xwininfo -id "$popover" | grep -q "Absolute upper-left X:  700" || fail "the popover did not open at 700, 100"
xdotool key Escape
for _ in $(seq 100); do [[ -z "$(popover_id)" ]] && break; sleep 0.1; done
[[ -z "$(popover_id)" ]] || fail "Escape left the popover open"

# "Remove from Menu Bar" in the first copy's menu.
read -r service path <<<"${items[Zembrio.Box-jsx]}"
menu_path=$(property "$service" "$path" Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
[[ -n "$menu_path" ]] || fail "the item names no menu"
menu=$(bus_call "$service" "$menu_path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
for title in "Box" "Edit Widget" "Remove from Menu Bar"; do
  grep -qF "'$title'" <<<"$menu" || fail "the menu lacks \"$title\": $menu"
done
remove_id=$(sed -n "s/.*<(\([0-9]*\), {[^}]*'label': <'Remove from Menu Bar'>.*/\1/p" <<<"$menu" | head -n 1)
[[ -n "$remove_id" ]] || fail "no id for \"Remove from Menu Bar\": $menu"
bus_call "$service" "$menu_path" --method com.canonical.dbusmenu.Event "$remove_id" clicked '<0>' 0 >/dev/null \
  || fail "\"Remove from Menu Bar\" could not be chosen"
in_menu_bar() {
  node -e 'const copy = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).widgets[process.argv[2]];
console.log(copy.menuBar === true);' "$prefs" "$1"
}
deadline=$((SECONDS + 30))
until [[ "$(in_menu_bar Box-jsx)" == false ]]; do
  ((SECONDS < deadline)) || fail "the document keeps the copy in the menu bar: $(cat "$prefs")"
  sleep 0.2
done
[[ "$(in_menu_bar Box-jsx~2)" == true ]] || fail "the other copy left the menu bar too: $(cat "$prefs")"
deadline=$((SECONDS + 30))
while property "$service" "$path" Id >/dev/null 2>&1; do
  ((SECONDS < deadline)) || fail "the removed copy's item is still on the bus"
  sleep 0.2
done
stop_zembrio
echo "two copies registered two items, Activate opened a 220 × 140 popover at 300, 200 and" \
  "\"Remove from Menu Bar\" took one out"
