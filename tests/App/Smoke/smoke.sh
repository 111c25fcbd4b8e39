#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop (Xvfb, metacity, xcompmgr, and a session bus of its
# own that starts no services) with a throwaway home and a fixture widgets folder: its desktop window must
# appear, a second instance given a file must hand it to the first, which shows it in "Add Widget", and exit,
# and the first must quit cleanly on SIGTERM. The start unpacks the community widgets the build packed, with their catalogue.
# Usage: smoke.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"

open_desktop smoke "$here/widgets"
start_zembrio zembrio.log
xwininfo -id "$window" | grep -q "Map State: IsViewable" || fail "the desktop window is not viewable"
echo "desktop window $window: $(xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' \n' ' ')"

# A second instance hands its file to the first and exits by itself.
gift="$home/Downloads/Gift Box.zbwidget"
mkdir -p "$(dirname "$gift")"
echo 'export const render = () => "gift";' > "$gift"
timeout 30 "$zembrio" "$gift" >"$home/zembrio-second.log" 2>&1 || fail "the second instance did not exit cleanly"
sheet=
for _ in $(seq 150); do
  sheet=$(xdotool search --onlyvisible --name '^Add Widget$' 2>/dev/null | head -n 1 || true)
  [[ -n "$sheet" ]] && break
  sleep 0.2
done
[[ -n "$sheet" ]] || fail "the first instance was not handed $gift: no Add Widget window appeared"
kill -0 "$zembrio_pid" 2>/dev/null || fail "the first instance ended when the second started"

community="$home/data/Zembrio/Community Widgets"
[[ -f "$community/catalog.json" && -f "$community/clock.widget/index.jsx" && -s "$community/.version" ]] ||
  fail "the community widgets were not unpacked into $community"

stop_zembrio
[[ ! -e "$home/widgets/Welcome.jsx" ]] || fail "a welcome widget was written into a chosen folder"
echo "zembrio showed its desktop window, unpacked the community widgets, took the second instance's file and quit cleanly"
