#!/usr/bin/env bash
# Starts the real zembrio with no session bus on a private headless desktop with a throwaway home: it must
# say that it runs, where the widgets folder is and how to stop it; a second zembrio on the same display must
# leave it alone and say so (and refuse the files it cannot hand over); one on another display must run;
# and the first must quit cleanly on SIGTERM.
# Usage: without-bus.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
zembrio=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/virtual-desktop.sh"

home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-nobus.XXXXXX")
pids=()
cleanup() {
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$home"/*.log; do echo "--- $log:" >&2; cat "$log" >&2; done
  exit 1
}

# No session bus, and none started on demand.
unset DBUS_SESSION_BUS_ADDRESS
export DBUS_SESSION_BUS_ADDRESS=disabled:
use_private_home "$home"
start_virtual_display "$home" 1024x768
start_window_manager "$home"
first_display=$DISPLAY

desktop_windows() { xdotool search --onlyvisible --class zembrio 2>/dev/null | wc -l; }

"$zembrio" >"$home/first.log" 2>&1 &
primary=$!
pids+=("$primary")
for _ in $(seq 300); do
  kill -0 "$primary" 2>/dev/null || fail "zembrio ended before its desktop window appeared"
  [[ $(desktop_windows) -ge 1 ]] && grep -q "^Stop it" "$home/first.log" && break
  sleep 0.2
done
expected="Zembrio runs on display $DISPLAY (process $primary). Your widgets folder: $home/data/Zembrio/widgets
Stop it with Ctrl-C in this terminal, or with: kill $primary"
[[ "$(grep -v '^\[Zembrio\]' "$home/first.log")" == "$expected" ]] || fail "zembrio did not say that it runs"

# A second one on the same display leaves the first alone and says why.
status=0
timeout 30 "$zembrio" >"$home/second.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "the second instance ended with status $status"
[[ "$(cat "$home/second.log")" == "zembrio: Zembrio already runs on display $DISPLAY (process $primary)." ]] \
  || fail "the second instance did not say that one runs"
status=0
timeout 30 "$zembrio" "$home/Gift.zbwidget" >"$home/third.log" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "a second instance given a file it cannot hand over ended with status $status"
grep -q "cannot be handed to it" "$home/third.log" || fail "the second instance did not say the file was not handed over"
sleep 1
[[ $(desktop_windows) -eq 1 ]] || fail "a second desktop window appeared on $DISPLAY"
kill -0 "$primary" 2>/dev/null || fail "the first instance ended when the second started"

# Another display is another place: a zembrio there runs.
start_virtual_display "$home" 800x600
"$zembrio" >"$home/other-display.log" 2>&1 &
other=$!
pids+=("$other")
for _ in $(seq 300); do
  kill -0 "$other" 2>/dev/null || fail "zembrio on a second display ended"
  grep -q "^Stop it" "$home/other-display.log" && break
  sleep 0.2
done
grep -q "^Zembrio runs on display $DISPLAY" "$home/other-display.log" || fail "zembrio did not run on $DISPLAY"
kill -TERM "$other"
wait "$other" || fail "zembrio on $DISPLAY did not quit cleanly"

DISPLAY=$first_display
kill -TERM "$primary"
status=0
wait "$primary" || status=$?
[[ $status -eq 0 ]] || fail "zembrio quit with status $status on SIGTERM"
echo "zembrio ran once per display without a session bus, said so and quit cleanly"
