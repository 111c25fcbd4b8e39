#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop with an empty widgets folder and no AI model: the
# status menu's "Widget Gallery" opens the gallery, whose "Create with AI" (Ctrl+N) opens a builder window
# titled "New Widget with AI", 980 × 640 and centred, each time a new one with a staging folder of its own;
# closing one removes its staging folder and leaves the other.
# Usage: ai-builder.sh ZEMBRIO_EXECUTABLE FAKE_STATUS_WATCHER
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
watcher_program=${2:-}
begin_test "$@"
[[ -x "$watcher_program" ]] || { echo "usage: $(basename "$0") ZEMBRIO_EXECUTABLE FAKE_STATUS_WATCHER" >&2; exit 2; }

open_desktop ai-builder
choose_widgets_folder "$home/widgets"
start_status_watcher "$watcher_program"

start_zembrio zembrio.log
wait_for_status_item
menu_path=$(bus_call --object-path "$item_path" --method org.freedesktop.DBus.Properties.Get \
  org.kde.StatusNotifierItem Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
[[ -n "$menu_path" ]] || fail "the status item names no menu"
menu=$(bus_call --object-path "$menu_path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]') \
  || fail "the menu could not be read"
gallery_entry=$(sed -n "s/.*<(\([0-9]*\), {[^}]*'label': <'Widget Gallery'>.*/\1/p" <<<"$menu" | head -n 1)
bus_call --object-path "$menu_path" --method com.canonical.dbusmenu.Event "$gallery_entry" clicked '<0>' 0 \
  >/dev/null || fail "\"Widget Gallery\" could not be chosen"

# wait_for_windows TITLE COUNT: waits until COUNT visible windows have the title; prints their ids.
wait_for_windows() {
  local deadline=$((SECONDS + 30)) found
  while ((SECONDS < deadline)); do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)
    if [[ $(grep -c . <<<"$found") -eq $2 ]]; then
      echo "$found"
      return 0
    fi
    sleep 0.2
  done
  return 1
}
gallery=$(wait_for_windows "Widget Gallery" 1) || fail "no gallery window opened"
drafts="$XDG_DATA_HOME/Zembrio/ai-drafts"
staged() { find "$drafts" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sort; }

# create_from_gallery COUNT: Ctrl+N in the gallery, then COUNT builder windows are open.
create_from_gallery() {
  # Typed on the keyboard into the focused gallery: GTK ignores keys sent to a window.
  xdotool windowactivate --sync "$gallery" 2>/dev/null || xdotool windowfocus --sync "$gallery"
  xdotool key --clearmodifiers ctrl+n
  wait_for_windows "New Widget with AI" "$1"
}
builders=$(create_from_gallery 1) || fail "Create with AI opened no \"New Widget with AI\" window"
first=$builders
info=$(xwininfo -id "$first")
# The window draws its own frame: its shadow lies around it, as _GTK_FRAME_EXTENTS says (left, right, top,
# bottom).
read -r shadow_left shadow_right shadow_top shadow_bottom < <(xprop -id "$first" _GTK_FRAME_EXTENTS \
  | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
width=$(($(awk '/^ *Width:/ { print $2 }' <<<"$info") - ${shadow_left:-0} - ${shadow_right:-0}))
height=$(($(awk '/^ *Height:/ { print $2 }' <<<"$info") - ${shadow_top:-0} - ${shadow_bottom:-0}))
left=$(($(awk '/Absolute upper-left X/ { print $4 }' <<<"$info") + ${shadow_left:-0}))
# The content is 980 × 640; the header bar adds to the height.
((width == 980 && height > 640 && height < 720)) || fail "the builder window is ${width}x$height, not 980 × 640 with its header"
# Centred on the 1280-wide screen.
((left >= 145 && left <= 155)) || fail "the builder window is not centred: it starts at x $left"
shoot ai-builder-window
[[ $(staged | grep -c .) -eq 1 ]] || fail "the builder made no staging folder of its own: $(staged)"

builders=$(create_from_gallery 2) || fail "a second Create with AI opened no second window"
[[ $(staged | grep -c .) -eq 2 ]] || fail "the second window has no staging folder of its own: $(staged)"
before=$(staged)

# Closing the first window discards its session: its staging folder goes, the other's stays.
wmctrl -i -c "$first"
wait_for_windows "New Widget with AI" 1 >/dev/null || fail "the builder window did not close"
deadline=$((SECONDS + 10))
until [[ $(staged | grep -c .) -eq 1 ]]; do
  ((SECONDS < deadline)) || fail "closing the window left its staging folder: $(staged)"
  sleep 0.1
done
grep -qxF "$(staged)" <<<"$before" || fail "the other window's staging folder went"

stop_zembrio
echo "PASS"
