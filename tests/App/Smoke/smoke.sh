#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop (Xvfb, metacity, xcompmgr, and a session bus of its
# own that starts no services) with a throwaway home and a fixture widgets folder: its desktop window must
# appear, a second instance given a file must hand it to the first and exit, and the first must quit cleanly
# on SIGTERM.
# Usage: smoke.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
zembrio=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/virtual-desktop.sh"

if [[ -z "${ZEMBRIO_SMOKE_SESSION:-}" ]]; then
  ZEMBRIO_SMOKE_SESSION=1 exec dbus-run-session --config-file="$here/session-bus.conf" -- "$0" "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-smoke.XXXXXX")
pids=()
cleanup() {
  # Only the script itself cleans up, not a subshell that inherited the trap.
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- zembrio's output:" >&2
  cat "$home/zembrio.log" >&2 2>/dev/null || true
  exit 1
}

use_private_home "$home"
mkdir -p "$home/config/Zembrio"
cp -r "$here/widgets" "$home/widgets"
printf '{"widgetsFolder": "%s"}\n' "$home/widgets" > "$home/config/Zembrio/defaults.json"

start_virtual_display "$home" 1280x800
start_window_manager "$home"

"$zembrio" >"$home/zembrio.log" 2>&1 &
primary=$!
pids+=("$primary")

# The desktop window: a visible window of the app's class. Waits for it, for a minute at most.
window=
for _ in $(seq 300); do
  kill -0 "$primary" 2>/dev/null || fail "zembrio ended before its desktop window appeared"
  window=$(xdotool search --onlyvisible --class zembrio 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]] && break
  sleep 0.2
done
[[ -n "$window" ]] || fail "no desktop window appeared"
xwininfo -id "$window" | grep -q "Map State: IsViewable" || fail "the desktop window is not viewable"
echo "desktop window $window: $(xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' \n' ' ')"

# A second instance hands its file to the first and exits by itself.
gift="$home/Downloads/Gift Box.zbwidget"
mkdir -p "$(dirname "$gift")"
echo 'export const render = () => "gift";' > "$gift"
timeout 30 "$zembrio" "$gift" >"$home/second.log" 2>&1 || fail "the second instance did not exit cleanly: $(cat "$home/second.log")"
for _ in $(seq 100); do
  grep -qF "$gift" "$home/zembrio.log" && break
  sleep 0.1
done
grep -qF "$gift" "$home/zembrio.log" || fail "the first instance was not handed $gift"
kill -0 "$primary" 2>/dev/null || fail "the first instance ended when the second started"

kill -TERM "$primary"
status=0
wait "$primary" || status=$?
[[ $status -eq 0 ]] || fail "zembrio quit with status $status on SIGTERM"
[[ ! -e "$home/widgets/Welcome.jsx" ]] || fail "a welcome widget was written into a chosen folder"
echo "zembrio showed its desktop window, took the second instance's file and quit cleanly"
