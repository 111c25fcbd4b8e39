# Sourced by the tests that run the real zembrio on a private headless desktop (Xvfb, metacity, xcompmgr and,
# unless a test asks for none, a session bus of its own that starts no services) with a throwaway home:
# starting and stopping the app, finding its desktop window, reading the screen's pixels, and showing the
# app's output when a check fails.
# A test begins with
#   source "$(dirname "$0")/../real-app.sh"
#   begin_test [OPTIONS] "$@"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-desktop.sh"
real_app_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

home=
pids=()
zembrio_pid=
log_head=

# begin_test [--without-session-bus] [--log-head BYTES] ZEMBRIO_EXECUTABLE: re-runs the calling script inside
# a session bus of its own, once, or with none at all (and none started on demand) when told; sets `zembrio`
# and `here`, the script's own folder. With --log-head, a failure shows only the first BYTES of each log,
# for tests whose app may write without end.
begin_test() {
  local session_bus=private
  while [[ $# -gt 0 ]]; do
    case $1 in
      --without-session-bus) session_bus=none; shift ;;
      --log-head) log_head=$2; shift 2 ;;
      *) break ;;
    esac
  done
  if [[ $# -eq 0 ]]; then
    echo "usage: $(basename "$0") ZEMBRIO_EXECUTABLE" >&2
    exit 2
  fi
  zembrio=$1
  here=$(cd "$(dirname "$0")" && pwd)
  if [[ $session_bus == none ]]; then
    export DBUS_SESSION_BUS_ADDRESS=disabled:
  elif [[ -z "${ZEMBRIO_APP_SESSION:-}" ]]; then
    ZEMBRIO_APP_SESSION=1 exec dbus-run-session --config-file="$real_app_folder/session-bus.conf" -- "$0" "$@"
  fi
}

cleanup() {
  # Only the script itself cleans up, not a subshell that inherited the trap.
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  [[ -n "$home" ]] && rm -rf "$home"
}

# fail MESSAGE: says what went wrong, keeps a picture of the screen when ZEMBRIO_TEST_SHOTS names a folder,
# shows every log the app wrote (the home's zembrio*.log) and ends the test.
fail() {
  echo "FAIL: $*" >&2
  [[ -n "$home" ]] || exit 1
  if [[ -n "${ZEMBRIO_TEST_SHOTS:-}" ]]; then
    mkdir -p "$ZEMBRIO_TEST_SHOTS" && import -window root "$ZEMBRIO_TEST_SHOTS/failure.png" 2>/dev/null || true
  fi
  local log
  for log in "$home"/zembrio*.log; do
    [[ -f "$log" ]] || continue
    if [[ -n "$log_head" ]]; then
      echo "--- zembrio's output in $(basename "$log"), its first $log_head bytes:" >&2
      head -c "$log_head" "$log" >&2
    else
      echo "--- zembrio's output in $(basename "$log"):" >&2
      cat "$log" >&2
    fi
    [[ -s "$log" ]] || echo "(nothing)" >&2
  done
  exit 1
}

# open_desktop NAME [WIDGETS_FIXTURE]: a throwaway home, with defaults that choose a copy of the fixture
# widgets folder when one is given, and the headless desktop on it.
open_desktop() {
  home=$(mktemp -d -t "zembrio-$1.XXXXXX")
  trap cleanup EXIT
  use_private_home "$home"
  export GSETTINGS_BACKEND=memory
  if [[ -n "${2:-}" ]]; then
    cp -r "$2" "$home/widgets"
    choose_widgets_folder "$home/widgets"
  fi
  start_virtual_display "$home" 1280x800
  start_window_manager "$home"
}

# choose_widgets_folder FOLDER: the home's defaults choose the folder for the widgets, made when missing.
choose_widgets_folder() {
  mkdir -p "$1" "$home/config/Zembrio"
  printf '{"widgetsFolder": "%s"}\n' "$1" >"$home/config/Zembrio/defaults.json"
}

# start_zembrio LOG_NAME: starts the app on the display, its output in the home's LOG_NAME (name it
# zembrio*.log for a failure to show it), and waits, a minute at most, until its desktop window is viewable;
# sets `zembrio_pid`, `window`, and `window_x` and `window_y`, the window's place on the screen.
start_zembrio() {
  "$zembrio" >"$home/$1" 2>&1 &
  zembrio_pid=$!
  pids+=("$zembrio_pid")
  window=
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

# start_status_watcher PROGRAM: starts the status area's fake watcher on the session bus, its output in the
# home's watcher.log, and waits until it watches.
start_status_watcher() {
  "$1" >"$home/watcher.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q watching "$home/watcher.log" && break; sleep 0.1; done
  grep -q watching "$home/watcher.log" || fail "the watcher did not start: $(cat "$home/watcher.log")"
}

# wait_for_status_item: waits, a minute at most, until the app's status item registered with the watcher;
# sets `service` and `item_path`, which bus_call uses.
wait_for_status_item() {
  local registered=
  for _ in $(seq 300); do
    registered=$(grep -v watching "$home/watcher.log" | head -n 1 || true)
    [[ -n "$registered" ]] && break
    sleep 0.2
  done
  [[ -n "$registered" ]] || fail "the status item did not register with the watcher"
  read -r service item_path <<<"$registered"
}

# bus_call ARGUMENTS…: a gdbus call to the status item's service, ten seconds at most.
bus_call() { timeout 10 gdbus call --session --dest "$service" "$@"; }

# stop_zembrio [PID]: SIGTERM to the app (the one started last unless told), and a clean exit.
stop_zembrio() {
  local pid=${1:-$zembrio_pid} status=0
  kill -TERM "$pid"
  wait "$pid" || status=$?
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

# wait_for_output LOG_NAME TEXT: waits until the app's log in the home has the text; false when it still has
# not after a minute, which only a broken app reaches.
wait_for_output() {
  local deadline=$((SECONDS + 60))
  until grep -qF -- "$2" "$home/$1" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# shoot NAME: keeps a picture of the screen for people to look at when ZEMBRIO_TEST_SHOTS names a folder.
shoot() {
  [[ -n "${ZEMBRIO_TEST_SHOTS:-}" ]] || return 0
  mkdir -p "$ZEMBRIO_TEST_SHOTS"
  import -window root "$ZEMBRIO_TEST_SHOTS/$1.png"
}
