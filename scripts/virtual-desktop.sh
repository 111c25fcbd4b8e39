# Sourced by the scripts that run Zembrio or its tests on a private headless desktop. Each function adds the
# processes it starts to the caller's `pids` array, which the caller's clean-up ends.

# HOME and the XDG folders inside the given folder, so nothing touches the user's own files; GDK on X11,
# no accessibility bus, and no shader cache.
use_private_home() {
  local home=$1
  mkdir -p -m 700 "$home/runtime"
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime"
  # The pages draw through Mesa, whose shader cache would still be written while the home is removed.
  export MESA_SHADER_CACHE_DISABLE=true
  use_x11
}

use_x11() {
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
  unset WAYLAND_DISPLAY
}

# start_virtual_display LOG_FOLDER [WIDTHxHEIGHT]: Xvfb on a display it picks itself (so runs may go in
# parallel, unlike xvfb-run -a); exports DISPLAY once the server answers.
start_virtual_display() {
  local log=$1 size=${2:-1280x800} display_fd display_number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 "${size}x24" 2>"$log/xvfb.log" &
  pids+=($!)
  read -r -t 30 display_number <&"$display_fd" || { echo "Xvfb did not start:" >&2; cat "$log/xvfb.log" >&2; return 1; }
  exec {display_fd}<&-
  export DISPLAY=":$display_number"
}

# start_window_manager LOG_FOLDER [COMPOSITOR]: metacity (a window manager that honours input shapes), waited
# for until it names its check window, and the compositor for transparent windows: "xcompmgr" (the default,
# with metacity's own compositing off) or "metacity" (metacity compositing itself, as a desktop's own window
# manager does).
start_window_manager() {
  local log=$1 compositor=${2:-xcompmgr} composite
  case $compositor in
    xcompmgr) composite=--no-composite ;;
    metacity) composite=--composite ;;
    *) echo "unknown compositor \"$compositor\" (xcompmgr or metacity)" >&2; return 1 ;;
  esac
  # On a busy machine metacity now and then finds the new server not yet taking clients and exits at once:
  # it is started again, three times at most.
  local wm
  for _ in 1 2 3; do
    metacity --sm-disable "$composite" 2>"$log/metacity.log" &
    wm=$!
    pids+=($wm)
    for _ in $(seq 300); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break 2; fi
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    # One that runs but never named its check window is not started twice.
    kill -0 "$wm" 2>/dev/null && break
    sleep 0.5
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" \
    || { echo "metacity did not start:" >&2; cat "$log/metacity.log" >&2; return 1; }
  if [[ $compositor == xcompmgr ]]; then
    xcompmgr 2>"$log/xcompmgr.log" &
    pids+=($!)
  fi
}

# stop_session_services: ends what the current D-Bus session started on demand (the accessibility bus, the
# settings service, ...), known by the session's bus address in their environment; they would outlive it.
stop_session_services() {
  local environ pid
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || return 0
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    if grep -qzxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" "$environ" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
