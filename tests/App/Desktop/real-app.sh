# Sourced by the tests that run the real zembrio on a private headless desktop (Xvfb, metacity, xcompmgr and
# a session bus of its own that starts no services) with a throwaway home: starting and stopping the app,
# finding its desktop window, and reading the screen's pixels. The caller sets `zembrio` and `here`, and has
# re-run itself under dbus-run-session (see start_private_session).
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/virtual-desktop.sh"

# start_private_session "$0" "$@": re-runs the calling script inside a session bus of its own, once.
start_private_session() {
  if [[ -z "${ZEMBRIO_APP_SESSION:-}" ]]; then
    ZEMBRIO_APP_SESSION=1 exec dbus-run-session \
      --config-file="$(dirname "${BASH_SOURCE[0]}")/../Smoke/session-bus.conf" -- "$@"
  fi
}

home=
pids=()
zembrio_pid=
cleanup() {
  # Only the script itself cleans up, not a subshell that inherited the trap.
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  [[ -n "$home" ]] && rm -rf "$home"
}
fail() {
  echo "FAIL: $*" >&2
  if [[ -n "${ZEMBRIO_TEST_SHOTS:-}" && -n "$home" ]]; then
    mkdir -p "$ZEMBRIO_TEST_SHOTS" && import -window root "$ZEMBRIO_TEST_SHOTS/failure.png" 2>/dev/null || true
  fi
  echo "--- zembrio's output:" >&2
  cat "$home"/zembrio*.log >&2 2>/dev/null || true
  exit 1
}

# open_desktop NAME WIDGETS_FIXTURE: a throwaway home whose defaults choose a copy of the fixture widgets
# folder, and the headless desktop on it.
open_desktop() {
  home=$(mktemp -d -t "zembrio-$1.XXXXXX")
  trap cleanup EXIT
  use_private_home "$home"
  export GSETTINGS_BACKEND=memory
  mkdir -p "$home/config/Zembrio"
  cp -r "$2" "$home/widgets"
  printf '{"widgetsFolder": "%s"}\n' "$home/widgets" >"$home/config/Zembrio/defaults.json"
  start_virtual_display "$home" 1280x800
  start_window_manager "$home"
}

# start_zembrio LOG_NAME: starts the app and waits, a minute at most, until its desktop window is viewable;
# sets `zembrio_pid`, and `window_x` and `window_y`, the window's place on the screen.
start_zembrio() {
  "$zembrio" >"$home/$1" 2>&1 &
  zembrio_pid=$!
  pids+=("$zembrio_pid")
  local window=
  for _ in $(seq 300); do
    kill -0 "$zembrio_pid" 2>/dev/null || fail "zembrio ended before its desktop window appeared"
    window=$(xdotool search --onlyvisible --class zembrio 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.2
  done
  [[ -n "$window" ]] || fail "no desktop window appeared"
  local info
  info=$(xwininfo -id "$window")
  window_x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  window_y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
}

# stop_zembrio: SIGTERM, and a clean exit.
stop_zembrio() {
  kill -TERM "$zembrio_pid"
  local status=0
  wait "$zembrio_pid" || status=$?
  [[ $status -eq 0 ]] || fail "zembrio quit with status $status on SIGTERM"
}

# The screen's pixel at a point of the desktop window, as "R G B" in 0…255.
pixel() {
  local x=$((window_x + $1)) y=$((window_y + $2))
  import -window root -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null \
    | sed -n 's/^0,0: *(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | awk '{ printf "%d %d %d\n", $1, $2, $3 }'
}

# near "R G B" "R G B": whether two colours differ by at most 40 over their three channels.
near() {
  local a=($1) b=($2)
  local total=0 channel difference
  for channel in 0 1 2; do
    difference=$((a[channel] - b[channel]))
    total=$((total + ${difference#-}))
  done
  ((total <= 40))
}

# wait_for_color X Y "R G B" [SECONDS]: waits until the window's pixel at X Y has the colour; false when it
# still has not after the bound (a minute unless told), which only a broken app reaches.
wait_for_color() {
  local deadline=$((SECONDS + ${4:-60}))
  while ((SECONDS < deadline)); do
    near "$(pixel "$1" "$2")" "$3" && return 0
    sleep 0.2
  done
  return 1
}

# shoot NAME: keeps a picture of the screen for people to look at when ZEMBRIO_TEST_SHOTS names a folder.
shoot() {
  [[ -n "${ZEMBRIO_TEST_SHOTS:-}" ]] || return 0
  mkdir -p "$ZEMBRIO_TEST_SHOTS"
  import -window root "$ZEMBRIO_TEST_SHOTS/$1.png"
}
