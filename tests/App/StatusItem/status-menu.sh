#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop whose session bus has a status area's watcher (the
# test's own): the app's item must register with it, its menu, read as a status area reads it, must list the
# everyday entries; "Hide All Widgets" chosen there must turn into "Show All Widgets", "Check for Updates" must
# end its check, starting zembrio again must open the settings window, and "Quit Zembrio" must quit the app
# cleanly with its preferences document saved.
# Usage: status-menu.sh ZEMBRIO_EXECUTABLE FAKE_STATUS_WATCHER
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
watcher_program=${2:-}
begin_test "$@"
[[ -x "$watcher_program" ]] || { echo "usage: $(basename "$0") ZEMBRIO_EXECUTABLE FAKE_STATUS_WATCHER" >&2; exit 2; }

open_desktop status-menu "$here/../Smoke/widgets"
# A mood left on at the last quit.
mkdir -p "$XDG_DATA_HOME/Zembrio/Moods"
printf '{"active":"zen"}' >"$XDG_DATA_HOME/Zembrio/Moods/state.json"
start_status_watcher "$watcher_program"

start_zembrio zembrio.log
wait_for_status_item
echo "status item $service at $item_path"

menu_path=$(bus_call --object-path "$item_path" --method org.freedesktop.DBus.Properties.Get \
  org.kde.StatusNotifierItem Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
[[ -n "$menu_path" ]] || fail "the status item names no menu"
layout() { bus_call --object-path "$menu_path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'; }
# entry_id TITLE: the id of the menu entry with the title, from the layout on standard input.
entry_id() { sed -n "s/.*<(\([0-9]*\), {[^}]*'label': <'$1'>.*/\1/p" | head -n 1; }
choose() { bus_call --object-path "$menu_path" --method com.canonical.dbusmenu.Event "$1" clicked '<0>' 0 >/dev/null; }

menu=$(layout) || fail "the menu could not be read"
for title in "Widget Gallery" "Refresh All Widgets" "Hide All Widgets" "Check for Updates" "Settings" "Quit Zembrio" \
  "Focus" "Golden Hour" "Night Owl" "Morning" "Deep Build" "Zen" "Turn Off & Restore My Desktop"; do
  grep -qF "'$title'" <<<"$menu" || fail "the menu lacks \"$title\": $menu"
done

# "Widget Gallery" opens the gallery window.
choose "$(entry_id "Widget Gallery" <<<"$menu")" || fail "\"Widget Gallery\" could not be chosen"
deadline=$((SECONDS + 30))
until xdotool search --name "^Widget Gallery$" >/dev/null 2>&1; do
  ((SECONDS < deadline)) || fail "no gallery window opened"
  sleep 0.2
done

# The mood of the state file is the ticked one, and only it.
ticked=$(grep -o "{[^{}]*'toggle-state': <1>[^{}]*}" <<<"$menu" || true)
[[ $(wc -l <<<"$ticked") -eq 1 && "$ticked" == *"'Zen'"* ]] || fail "Zen is not the one ticked mood: $menu"

# A change the menu shows makes it again.
choose "$(entry_id "Hide All Widgets" <<<"$menu")" || fail "\"Hide All Widgets\" could not be chosen"
deadline=$((SECONDS + 30))
until layout | grep -qF "'Show All Widgets'"; do
  ((SECONDS < deadline)) || fail "the menu did not turn to \"Show All Widgets\": $(layout)"
  sleep 0.2
done

# With no update feed configured, a check ends at once and records its date.
defaults="$XDG_CONFIG_HOME/Zembrio/defaults.json"
choose "$(layout | entry_id "Check for Updates")" || fail "\"Check for Updates\" could not be chosen"
deadline=$((SECONDS + 30))
until grep -q '"lastUpdateCheckDate"' "$defaults" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "no update check was recorded: $(cat "$defaults" 2>/dev/null)"
  sleep 0.2
done

# Starting zembrio again hands over to the running one, which opens its settings window.
xdotool search --onlyvisible --name "Zembrio Settings" >/dev/null 2>&1 && fail "the settings window showed unasked"
timeout 30 "$zembrio" >"$home/second.log" 2>&1 || fail "the second zembrio failed: $(cat "$home/second.log")"
settings=
for _ in $(seq 150); do
  settings=$(xdotool search --onlyvisible --name "Zembrio Settings" 2>/dev/null | head -n 1 || true)
  [[ -n "$settings" ]] && break
  sleep 0.2
done
[[ -n "$settings" ]] || fail "starting zembrio again opened no settings window"
shoot settings-window

quit_id=$(layout | entry_id "Quit Zembrio")
[[ -n "$quit_id" ]] || fail "no id for \"Quit Zembrio\""
choose "$quit_id" || fail "\"Quit Zembrio\" could not be chosen"
status=0
for _ in $(seq 300); do
  kill -0 "$zembrio_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$zembrio_pid" 2>/dev/null && fail "zembrio still runs 30 s after \"Quit Zembrio\""
wait "$zembrio_pid" || status=$?
[[ $status -eq 0 ]] || fail "zembrio quit with status $status from its menu"
prefs="$home/data/Zembrio/widget-settings.json"
[[ -f "$prefs" ]] || fail "no preferences document after quitting"
grep -q '"allHidden": *true' "$prefs" || fail "the preferences document does not keep the widgets hidden: $(cat "$prefs")"
echo "the status item registered, its menu listed and changed, and \"Quit Zembrio\" quit zembrio cleanly"
