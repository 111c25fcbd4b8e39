#!/usr/bin/env bash
# Starts Zembrio from the build folder given as the first argument. Without a display (a server or a CI
# machine) it makes a virtual one first: Xvfb with the metacity window manager and the xcompmgr compositor,
# inside a D-Bus session of its own, and says so.
set -euo pipefail
build=${1:-build}
app=$(cd "$build/src/App" && pwd)/zembrio
shift || true

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$app" "$@"
fi

if [[ -z "${ZEMBRIO_VIRTUAL_SESSION:-}" ]]; then
  echo "No display: Zembrio runs on a virtual one (Xvfb, metacity, xcompmgr) in a D-Bus session of its own."
  log=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-display.XXXXXX")
  # The session's bus and the services it starts write to a log; Zembrio itself keeps this terminal.
  exec 3>&2
  ZEMBRIO_VIRTUAL_SESSION="$log" exec dbus-run-session -- "$0" "$build" "$@" 2>"$log/session.log"
fi

exec 2>&3 3>&-
log=$ZEMBRIO_VIRTUAL_SESSION
pids=()
cleanup() {
  # Only the script itself cleans up, not a subshell that inherited the trap.
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 1920x1080x24 2>"$log/xvfb.log" &
pids+=($!)
read -r -t 30 display_number <&"$display_fd" || { echo "Xvfb did not start:" >&2; cat "$log/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_number" GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
# Services the session starts on demand (the desktop portal, the keyring) find the display too.
dbus-update-activation-environment DISPLAY GDK_BACKEND NO_AT_BRIDGE 2>/dev/null || true
metacity >"$log/metacity.log" 2>&1 &
pids+=($!)
xcompmgr >"$log/xcompmgr.log" 2>&1 &
pids+=($!)
echo "The virtual display is $DISPLAY; stop Zembrio with Ctrl-C."

"$app" "$@" &
pids+=($!)
wait "${pids[-1]}"
