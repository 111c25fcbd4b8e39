#!/usr/bin/env bash
# Runs a command on a private headless X server (Xvfb picks a free display itself, so runs may go in
# parallel) with a throwaway home and XDG folders, so that tests never see the user's display or files.
# Usage: tests/PageHost/with-display.sh COMMAND [ARGUMENTS...]
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-display.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset WAYLAND_DISPLAY
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 1280x800x24 2>"$home/xvfb.log" &
xvfb_pid=$!
read -r -t 30 display_number <&"$display_fd" || { echo "Xvfb did not start:" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_number"
"$@"
