#!/usr/bin/env bash
# Runs a command in a private headless desktop: its own D-Bus session, an Xvfb server on a free display,
# metacity (a window manager that honours input shapes, with its own compositing off) and xcompmgr for
# transparent windows, with a throwaway home and XDG folders.
# Usage: tests/DesktopX/with-desktop.sh COMMAND [ARGUMENTS...]
set -euo pipefail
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
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 1280x800x24 2>"$home/xvfb.log" &
pids+=($!)
read -r -t 30 display_number <&"$display_fd" || { echo "Xvfb did not start:" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_number"

metacity --sm-disable --no-composite 2>"$home/metacity.log" &
pids+=($!)
# The window manager is running once it names its check window on the root window.
for _ in $(seq 300); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "metacity did not start:" >&2; cat "$home/metacity.log" >&2; exit 1; }

# The test waits itself until the compositor owns its selection.
xcompmgr 2>"$home/xcompmgr.log" &
pids+=($!)
"$@"
