#!/usr/bin/env bash
# The real zembrio keeps widgets where they were put: with a fixture widgets folder and a preferences
# document of saved offsets, the widgets show at their saved places, the CPU widget shows a number from the
# data hub, a widget dragged with the pointer is saved at its new place, and after the app is stopped and
# started again it shows there. On a private headless desktop.
# Usage: places.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"

open_desktop places "$here/widgets/places"
# Xvfb's one monitor has no EDID, so the display key its offsets are saved under is its number.
prefs="$home/data/Zembrio/widget-settings.json"
mkdir -p "$(dirname "$prefs")"
cp "$here/widget-settings.json" "$prefs"

red="230 40 30"
green="30 200 60"
# saved_offset COPY: the copy's offset saved for the display, as "X Y".
saved_offset() {
  node -e 'const [file, copy] = process.argv.slice(1);
const offset = JSON.parse(require("fs").readFileSync(file, "utf8")).widgets[copy].offsets["0"];
console.log(Math.round(offset.x), Math.round(offset.y));' "$prefs" "$1" 2>/dev/null || true
}
# box_at X Y: whether the 200 × 120 box has its top-left corner at X Y, and nothing of it lies beyond; says
# what it found at the first point that differs. The corners looked at are the two that a hovered widget's
# resize handle leaves alone.
box_at() {
  local x=$1 y=$2 point
  for point in "$((x + 100)) $((y + 60))" "$((x + 3)) $((y + 116))" "$((x + 196)) $((y + 3))"; do
    near "$(pixel $point)" "$red" || { found="$(pixel $point) at $point"; return 1; }
  done
  for point in "$((x - 4)) $((y + 60))" "$((x + 204)) $((y + 60))" "$((x + 100)) $((y - 4))" "$((x + 100)) $((y + 124))"; do
    ! near "$(pixel $point)" "$red" || { found="the box's red at $point"; return 1; }
  done
}
# expect_box X Y: waits, a minute at most, until the box is there (it may still be gliding to its place).
expect_box() {
  local deadline=$((SECONDS + 60))
  found=
  until box_at "$1" "$2"; do
    ((SECONDS < deadline)) || fail "the box is not at $1,$2: found $found"
    sleep 0.2
  done
}

start_zembrio zembrio-first.log
expect_box 400 300
# The CPU widget, 200 × 80 at 700,100, turns green once a number has arrived, and shows it in dark text.
wait_for_color 800 110 "$green" || fail "the CPU widget never got a number (found $(pixel 800 110))"
dark=$(import -window root -crop "180x1+$((window_x + 710))+$((window_y + 140))" -depth 8 txt:- 2>/dev/null \
  | awk -F'[(),]' 'NR > 1 && $4 < 80 && $5 < 80 && $6 < 80 { count++ } END { print count + 0 }')
((dark > 0)) || fail "the CPU widget shows no text"
shoot places-saved

# A drag with the pointer, 120 right and 72 down from the box's middle, in steps as a hand would.
xdotool mousemove $((window_x + 500)) $((window_y + 360)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((window_x + 500 + 20 * step)) $((window_y + 360 + 12 * step))
  sleep 0.05
done
xdotool mouseup 1
xdotool mousemove $((window_x + 1200)) $((window_y + 750))
expect_box 520 372
for _ in $(seq 100); do
  [[ "$(saved_offset Box-jsx)" == "520 372" ]] && break
  sleep 0.1
done
[[ "$(saved_offset Box-jsx)" == "520 372" ]] || fail "the dragged box was saved at $(saved_offset Box-jsx), not 520 372"
[[ "$(saved_offset Cpu-jsx)" == "700 100" ]] || fail "the CPU widget moved to $(saved_offset Cpu-jsx) with the box"
shoot places-dragged
stop_zembrio

start_zembrio zembrio-second.log
expect_box 520 372
wait_for_color 800 110 "$green" || fail "the CPU widget got no number after the restart"
shoot places-restarted
stop_zembrio
echo "the widgets showed at their saved places, and the dragged box kept its new place after a restart"
