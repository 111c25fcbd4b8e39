#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop with a second private dbus-daemon as its system bus,
# where the test's own logind serves this session, and a 200 × 120 box on the lock screen at 300, 200. With
# the test flag that raises the lock-screen windows: logind's Lock must show one lock-screen window over the
# screen with the box, Unlock must close it; the screen saver's ActiveChanged true and false on the session
# bus must do the same. Without the flag a Lock shows nothing.
# Usage: lockscreen.sh ZEMBRIO_EXECUTABLE FAKE_LOGIND
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
logind_program=${2:-}
begin_test "$@"
[[ -x "$logind_program" ]] || { echo "usage: $(basename "$0") ZEMBRIO_EXECUTABLE FAKE_LOGIND" >&2; exit 2; }

open_desktop lockscreen "$here/widgets"
prefs="$home/data/Zembrio/widget-settings.json"
mkdir -p "$(dirname "$prefs")"
cp "$here/widget-settings.json" "$prefs"

# The system bus: a dbus-daemon of the test's own, with logind on it.
dbus-daemon --config-file="$real_app_folder/session-bus.conf" --nofork --print-address=3 \
  3>"$home/system-bus.address" 2>"$home/system-bus.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$home/system-bus.address" ]] && break; sleep 0.1; done
[[ -s "$home/system-bus.address" ]] || fail "the system bus did not start: $(cat "$home/system-bus.log")"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$home/system-bus.address")
"$logind_program" >"$home/logind.log" 2>&1 &
logind_pid=$!
pids+=("$logind_pid")
for _ in $(seq 100); do grep -q serving "$home/logind.log" && break; sleep 0.1; done
grep -q serving "$home/logind.log" || fail "logind did not start: $(cat "$home/logind.log")"

# lock_window: the lock-screen window, when one is viewable.
lock_window() { xdotool search --onlyvisible --name "^Zembrio Lock Screen$" 2>/dev/null | head -n 1 || true; }
# wait_until_shown and wait_until_gone: a lock-screen window appears, or none is left.
wait_until_shown() {
  for _ in $(seq 300); do [[ -n "$(lock_window)" ]] && return 0; sleep 0.2; done
  fail "$1"
}
wait_until_gone() {
  for _ in $(seq 300); do [[ -z "$(lock_window)" ]] && return 0; sleep 0.2; done
  fail "$1"
}
# logind answered this session to the app, once per start.
wait_for_session() {
  for _ in $(seq 300); do (($(grep -c asked "$home/logind.log") >= $1)) && return 0; sleep 0.1; done
  fail "the app never asked logind for its session"
}
blue="40 90 220"
screensaver() {
  gdbus emit --session --object-path /org/freedesktop/ScreenSaver \
    --signal org.freedesktop.ScreenSaver.ActiveChanged "$1" >/dev/null
}

# Without the flag, a Lock shows nothing: the box stays off the screen.
start_zembrio zembrio-plain.log
wait_for_session 1
kill -USR1 "$logind_pid"
for _ in $(seq 100); do grep -q "emitted Lock" "$home/logind.log" && break; sleep 0.1; done
sleep 2
[[ -z "$(lock_window)" ]] || fail "a lock-screen window showed without the test flag"
window_x=0 window_y=0
! near "$(pixel 400 260)" "$blue" || fail "the box showed without the test flag"
kill -USR2 "$logind_pid"
stop_zembrio

# With it, logind's Lock and Unlock.
export ZEMBRIO_TEST_LOCK_SCREEN_SPACE=1
start_zembrio zembrio.log
wait_for_session 2
[[ -z "$(lock_window)" ]] || fail "a lock-screen window showed before the lock"
kill -USR1 "$logind_pid"
wait_until_shown "logind's Lock showed no lock-screen window"
window=$(lock_window)
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
[[ "$geometry" == "0 0 1280 800" ]] || fail "the lock-screen window does not cover the screen: $geometry"
window_x=0 window_y=0
wait_for_color 400 260 "$blue" 30 || fail "the lock screen does not show the box at its place (found $(pixel 400 260))"
shoot lockscreen-locked
kill -USR2 "$logind_pid"
wait_until_gone "logind's Unlock left the lock-screen window"

# The screen saver on the session bus.
screensaver true
wait_until_shown "the screen saver's ActiveChanged true showed no lock-screen window"
wait_for_color 400 260 "$blue" 30 || fail "the box is not shown again (found $(pixel 400 260))"
screensaver false
wait_until_gone "the screen saver's ActiveChanged false left the lock-screen window"
stop_zembrio
echo "logind's Lock and the screen saver showed the lock-screen box only with the test flag, and unlocking" \
  "closed it"
