#!/usr/bin/env bash
# Starts Zembrio from the build folder given as the first argument. Without a display (a server or a CI
# machine) it makes a virtual one first: Xvfb with the metacity window manager and the xcompmgr compositor,
# inside a D-Bus session of its own, and says so.
set -euo pipefail
source "$(dirname "$0")/virtual-desktop.sh"
build=${1:-build}
app=$(cd "$build/src/App" && pwd)/zembrio
shift || true

# On a terminal Zembrio runs as a job of its own, so that Ctrl-C reaches it alone: it quits cleanly and
# neither this script nor make takes the key for a failure.
run_app() {
  if [[ -t 0 && -t 2 ]]; then set -m; fi
  local status=0
  "$app" "$@" || status=$?
  set +m
  return "$status"
}

if [[ -n "${DISPLAY:-}" ]]; then
  run_app "$@"
  exit
fi

if [[ -z "${ZEMBRIO_VIRTUAL_SESSION:-}" ]]; then
  echo "No display: Zembrio runs on a virtual one (Xvfb, metacity, xcompmgr) in a D-Bus session of its own."
  log=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-display.XXXXXX")
  # The session's bus and the services it starts write to a log; Zembrio itself keeps this terminal.
  exec 3>&1 4>&2
  ZEMBRIO_VIRTUAL_SESSION="$log" exec dbus-run-session -- "$0" "$build" "$@" >"$log/session.log" 2>&1
fi

exec 1>&3 2>&4 3>&- 4>&-
log=$ZEMBRIO_VIRTUAL_SESSION
pids=()
cleanup() {
  # Only the script itself cleans up, not a subshell that inherited the trap.
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  stop_session_services
  rm -rf "$log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

use_x11
start_virtual_display "$log" 1920x1080
# Services the session starts on demand (the desktop portal, the keyring) find the display too.
dbus-update-activation-environment DISPLAY GDK_BACKEND NO_AT_BRIDGE 2>/dev/null || true
start_window_manager "$log"
echo "The virtual display is $DISPLAY. To see it, take a picture of it: DISPLAY=$DISPLAY import -window root zembrio.png"

run_app "$@"
