#!/usr/bin/env bash
# Starts the real zembrio with no session bus on a private headless desktop with a throwaway home: it must
# say that it runs, where the widgets folder is and how to stop it; a second zembrio on the same display must
# leave it alone and say so (and refuse the files it cannot hand over); one on another display must run;
# and the first must quit cleanly on SIGTERM.
# Usage: without-bus.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test --without-session-bus "$@"

# No widgets folder chosen: the app says where its own is.
open_desktop nobus
first_display=$DISPLAY
desktop_windows() { xdotool search --onlyvisible --class zembrio 2>/dev/null | wc -l; }

start_zembrio zembrio-first.log
primary=$zembrio_pid
wait_for_output zembrio-first.log "Stop it with" || fail "zembrio did not say how to stop it"
expected="Zembrio runs on display $DISPLAY (process $primary). Your widgets folder: $home/data/Zembrio/widgets
Stop it with Ctrl-C in this terminal, or with: kill $primary"
[[ "$(grep -v '^\[Zembrio\]' "$home/zembrio-first.log")" == "$expected" ]] || fail "zembrio did not say that it runs"

# A second one on the same display leaves the first alone and says why.
status=0
timeout 30 "$zembrio" >"$home/zembrio-second.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "the second instance ended with status $status"
[[ "$(cat "$home/zembrio-second.log")" == "zembrio: Zembrio already runs on display $DISPLAY (process $primary)." ]] \
  || fail "the second instance did not say that one runs"
status=0
timeout 30 "$zembrio" "$home/Gift.zbwidget" >"$home/zembrio-third.log" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "a second instance given a file it cannot hand over ended with status $status"
grep -q "cannot be handed to it" "$home/zembrio-third.log" || fail "the second instance did not say the file was not handed over"
# The first one's window may still be on its way on a busy machine; once it shows, no other may follow.
for _ in $(seq 150); do [[ $(desktop_windows) -ge 1 ]] && break; sleep 0.1; done
sleep 1
[[ $(desktop_windows) -eq 1 ]] || fail "$(desktop_windows) desktop windows on $DISPLAY instead of one"
kill -0 "$primary" 2>/dev/null || fail "the first instance ended when the second started"

# Another display is another place: a zembrio there runs.
start_virtual_display "$home" 800x600
start_zembrio zembrio-other-display.log
wait_for_output zembrio-other-display.log "Stop it with" || fail "zembrio on $DISPLAY did not say how to stop it"
grep -q "^Zembrio runs on display $DISPLAY" "$home/zembrio-other-display.log" || fail "zembrio did not run on $DISPLAY"
stop_zembrio

DISPLAY=$first_display
stop_zembrio "$primary"
echo "zembrio ran once per display without a session bus, said so and quit cleanly"
