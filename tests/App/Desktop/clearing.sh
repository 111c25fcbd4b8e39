#!/usr/bin/env bash
# The real zembrio pushes other applications' windows aside while a widget is dragged and brings them back
# when it quits: with another process's window on screen, a drag of a widget has the window manager show the
# desktop (_NET_SHOWING_DESKTOP reads 1), and SIGTERM in the middle of the drag ends the app with the window
# back (it reads 0). On a private headless desktop.
# Usage: clearing.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"

open_desktop clearing "$here/widgets/places"
prefs="$home/data/Zembrio/widget-settings.json"
mkdir -p "$(dirname "$prefs")"
cp "$here/widget-settings.json" "$prefs"

# The root window's _NET_SHOWING_DESKTOP: 1, 0, or nothing while the window manager has not set it.
showing_desktop() {
  xprop -root _NET_SHOWING_DESKTOP 2>/dev/null | sed -n 's/.* = //p'
}
# wait_for_showing VALUE: waits, ten seconds at most, until it reads the value.
wait_for_showing() {
  local deadline=$((SECONDS + 10))
  until [[ "$(showing_desktop)" == "$1" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# Whether the other application's window is mapped, by the id found once it showed.
other=
other_window_shown() {
  xwininfo -id "$other" 2>/dev/null | grep -q "Map State: IsViewable"
}

# Another application's window, away from the widgets (the box at 400,300, the CPU widget at 700,100).
xmessage -geometry 300x300+800+350 hello 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  other=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n 1 || true)
  [[ -n "$other" ]] && break
  sleep 0.1
done
[[ -n "$other" ]] || fail "the other application's window never showed"

start_zembrio zembrio.log
red="230 40 30"
wait_for_color 500 360 "$red" || fail "the box never showed (found $(pixel 500 360))"
[[ "$(showing_desktop)" != 1 ]] || fail "the desktop was shown before any drag"

# A drag of the box, held: the desktop is shown and the other window goes.
xdotool mousemove $((window_x + 500)) $((window_y + 360))
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((window_x + 500 + 10 * step)) $((window_y + 360 + 6 * step))
  sleep 0.05
done
wait_for_showing 1 || fail "the desktop was not shown during the drag (_NET_SHOWING_DESKTOP: $(showing_desktop))"
! other_window_shown || fail "the other window stayed during the drag"
shoot clearing-dragging

# Quitting in the middle of the drag brings the window back.
stop_zembrio
wait_for_showing 0 || fail "the desktop was still shown after zembrio quit (_NET_SHOWING_DESKTOP: $(showing_desktop))"
xdotool mouseup 1
for _ in $(seq 100); do
  other_window_shown && break
  sleep 0.1
done
other_window_shown || fail "the other window did not come back"
echo "a drag showed the desktop, and quitting in the middle of it brought the other window back"
