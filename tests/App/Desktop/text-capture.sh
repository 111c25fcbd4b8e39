#!/usr/bin/env bash
# The real zembrio's text capture: with the text-capture widget on the desktop, Super+Shift+2 covers the
# screen with the selection overlay; a drag over a window showing "Hello world" puts that text on the
# clipboard and shows the HUD "Copied 2 words". On a private headless desktop.
# Usage: text-capture.sh ZEMBRIO_EXECUTABLE TEXT_WINDOW
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
text_window=$2
begin_test "$1" "$2"

# The text-capture widget Zembrio ships, as the user's own.
open_desktop text-capture
mkdir -p "$home/widgets"
cp -r "$here/../../../resources/community/Zembrio Widgets/text-capture.widget" "$home/widgets/"
choose_widgets_folder "$home/widgets"
start_zembrio zembrio.log

"$text_window" 300 300 >"$home/text-window.log" 2>&1 &
pids+=($!)
hello=
for _ in $(seq 100); do
  hello=$(xdotool search --onlyvisible --name "Hello window" 2>/dev/null | head -n 1 || true)
  [[ -n "$hello" ]] && break
  sleep 0.2
done
[[ -n "$hello" ]] || fail "the window with the text never showed"
info=$(xwininfo -id "$hello")
left=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
top=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
# The shortcut is grabbed once the widget store has found the widget.
sleep 1

# find_window NAME [SECONDS]: the id of our viewable window with that title, waiting five seconds at most
# unless told.
find_window() {
  local id=
  for _ in $(seq $((${2:-5} * 10))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

overlay=
for _ in $(seq 10); do
  xdotool key super+shift+2
  overlay=$(find_window "Zembrio text capture") && break
done
[[ -n "$overlay" ]] || fail "Super+Shift+2 showed no overlay"

# Around the text, which the window centres: 640 × 200 from its top left.
xdotool mousemove $((left + 80)) $((top + 50)) mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove $((left + 80 + step * 96)) $((top + 50 + step * 20))
  sleep 0.05
done
sleep 0.3
shoot text-capture-dragging
xdotool mouseup 1

# Recognition takes a second or more on a busy machine.
find_window "Zembrio text capture message" 60 >/dev/null || fail "no HUD showed after the drag"
sleep 0.3
shoot text-capture-copied
copied=$(xclip -o -selection clipboard 2>/dev/null || true)
[[ "$copied" == "Hello world" ]] || fail "the clipboard holds \"$copied\", not \"Hello world\""
history="$home/data/Zembrio/TextCapture/history.json"
[[ -f "$history" ]] || fail "no history document was written"
[[ $(stat -c %a "$history") == 600 ]] || fail "the history document is not private"
grep -q '"text":"Hello world"' "$history" || fail "the history does not hold the text: $(cat "$history")"
stop_zembrio
echo "PASS"
