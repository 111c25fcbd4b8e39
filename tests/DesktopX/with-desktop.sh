#!/usr/bin/env bash
# Runs a command in a private headless desktop: its own D-Bus session, an Xvfb server on a free display,
# metacity (a window manager that honours input shapes, with its own compositing off) and xcompmgr for
# transparent windows, with a throwaway home and XDG folders. ZEMBRIO_DESKTOP_COMPOSITOR=metacity has metacity
# composite instead of xcompmgr.
# Usage: tests/DesktopX/with-desktop.sh COMMAND [ARGUMENTS...]
set -euo pipefail
source "$(dirname "$0")/../../scripts/virtual-desktop.sh"
if [[ -z "${ZEMBRIO_DESKTOP_SESSION:-}" ]]; then
  export ZEMBRIO_DESKTOP_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-desktop.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
use_private_home "$home"
export GSETTINGS_BACKEND=memory
start_virtual_display "$home"
# The test waits itself until the compositor owns its selection.
start_window_manager "$home" "${ZEMBRIO_DESKTOP_COMPOSITOR:-xcompmgr}"
status=0
"$@" || status=$?
# A failure says what the desktop's own programs did meanwhile.
if ((status != 0)); then
  xprop -root _NET_SUPPORTING_WM_CHECK >&2 || true
  for log in metacity xcompmgr xvfb; do
    [[ -s "$home/$log.log" ]] && { echo "--- $log.log" >&2; cat "$home/$log.log" >&2; }
  done
fi
exit "$status"
