#!/usr/bin/env bash
# The real zembrio's widget context menu: a right click on a widget opens the menu at the pointer; its "Edit
# Widget" opens the settings panel beside the pointer, its "Change with AI" opens the copy's one builder
# window, and its last row takes the widget off the desktop, which the preferences document keeps. On a
# private headless desktop.
# Usage: menu.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"

open_desktop menu "$here/widgets/places"
prefs="$home/data/Zembrio/widget-settings.json"
mkdir -p "$(dirname "$prefs")"
cp "$here/widget-settings.json" "$prefs"

red="230 40 30"
white="255 255 255"
# The box, 200 × 120, sits at 400,300; the menu opens down and right of the click in its middle.
start_zembrio zembrio.log
wait_for_color 500 360 "$red" || fail "the box never showed (found $(pixel 500 360))"

# open_menu: right-clicks the box and waits until the menu covers it.
open_menu() {
  xdotool mousemove $((window_x + 500)) $((window_y + 360)) click 3
  wait_for_color 560 380 "$white" 20 || fail "no menu opened over the box (found $(pixel 560 380))"
}

open_menu
shoot menu-open
# The first row that can be chosen is "Edit Widget": the box's settings panel opens with its left edge 16
# points right of the pointer and its top 20 above it, as xwininfo finds it (less GTK's invisible shadow).
xdotool key Down Return
panel=
for _ in $(seq 100); do
  panel=$(xdotool search --onlyvisible --name '^Box$' 2>/dev/null | head -n 1 || true)
  [[ -n "$panel" ]] && break
  sleep 0.1
done
[[ -n "$panel" ]] || fail "Edit Widget opened no settings panel"
expected="$((window_x + 500 + 16)) $((window_y + 360 - 20))"
place=
for _ in $(seq 30); do
  info=$(xwininfo -id "$panel")
  extents=$(xprop -id "$panel" _GTK_FRAME_EXTENTS | sed -n 's/.*= \([0-9]*\), [0-9]*, \([0-9]*\), [0-9]*/\1 \2/p')
  read -r left top <<<"${extents:-0 0}"
  place="$(($(awk '/Absolute upper-left X/ { print $4 }' <<<"$info") + left)) $(($(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info") + top))"
  [[ "$place" == "$expected" ]] && break
  sleep 0.1
done
[[ "$place" == "$expected" ]] || fail "the settings panel is at $place, not at $expected"
shoot settings-panel
wmctrl -i -c "$panel"
wait_for_color 560 380 "$red" 10 || fail "the menu or the panel stayed open (found $(pixel 560 380))"

# builders: the ids of the visible builder windows of the box.
builders() { xdotool search --onlyvisible --name '^Change .*Box.* with AI$' 2>/dev/null || true; }
# choose_change_with_AI: the second row that can be chosen is "Change with AI"; waits for a builder window.
choose_change_with_AI() {
  open_menu
  xdotool key Down Down Return
  for _ in $(seq 150); do
    [[ -n "$(builders)" ]] && return 0
    sleep 0.1
  done
  return 1
}
choose_change_with_AI || fail "Change with AI opened no builder window for the box"
builder=$(builders)
# The window covers the box; minimised, it is out of the way, and choosing the row again brings the same
# window back rather than opening another.
xdotool windowminimize --sync "$builder"
wait_for_color 560 380 "$red" 10 || fail "the box is hidden once its builder is minimised (found $(pixel 560 380))"
choose_change_with_AI || fail "Change with AI did not bring the builder window back"
[[ "$(builders)" == "$builder" ]] || fail "the box has another builder window: $(builders), not $builder"
wmctrl -i -c "$builder"
for _ in $(seq 100); do
  [[ -z "$(builders)" ]] && break
  sleep 0.1
done
[[ -z "$(builders)" ]] || fail "the builder window did not close"
wait_for_color 560 380 "$red" 10 || fail "the menu stayed open (found $(pixel 560 380))"

open_menu
# The last row is "Remove from Desktop".
xdotool key End Return
for _ in $(seq 100); do
  near "$(pixel 500 360)" "$red" || break
  sleep 0.1
done
! near "$(pixel 500 360)" "$red" || fail "the box is still on the desktop"
enabled=$(node -e 'const file = process.argv[1];
console.log(JSON.parse(require("fs").readFileSync(file, "utf8")).widgets["Box-jsx"].enabled);' "$prefs")
[[ "$enabled" == "false" ]] || fail "the document keeps the box enabled: $enabled"
stop_zembrio
echo "the menu opened on the widget, opened its settings panel beside the pointer and its builder window, and took the widget off the desktop"
