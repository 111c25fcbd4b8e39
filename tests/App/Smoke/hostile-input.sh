#!/usr/bin/env bash
# Starts the real zembrio on a private headless desktop, like smoke.sh, with input nested far deeper than any
# message or document may be: a widget-settings.json whose setting nests 30,000 arrays and a
# hidden-elements.json whose rule nests 100,000, and a widget whose status carries a setting default nested
# 30,000 deep and which asks for a data-source action with arguments nested as deep (the page's own
# JSON.stringify gives up long before a million levels, so deeper text never leaves it). The app must
# start, keep answering the page, set the unreadable settings aside when a drag of the widget first saves,
# and quit cleanly on SIGTERM.
# Usage: hostile-input.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
# A failure shows only the start of the app's log: nested input could fill it without end.
source "$(dirname "$0")/../real-app.sh"
begin_test --log-head 4000 "$@"

# JSON text of N arrays, one inside the other, around 0.
nested() { printf '%*s' "$1" '' | tr ' ' '['; printf 0; printf '%*s' "$1" '' | tr ' ' ']'; }

open_desktop hostile
choose_widgets_folder "$home/widgets"
support="$home/data/Zembrio"
mkdir -p "$support"
printf '{"widgets": {"Deep-jsx": {"settings": {"deep": %s}}}}' "$(nested 30000)" > "$support/widget-settings.json"
printf '{"example.test": [{"id": "0B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".x", "label": "X", "added": 1, "enabled": %s}]}' \
  "$(nested 100000)" > "$support/hidden-elements.json"
cp "$support/widget-settings.json" "$home/settings-as-written.json"
posted="$home/posted"
cat > "$home/widgets/Deep.jsx" <<WIDGET
// Posts what nests too deep, then runs a command the test waits for: the page is still answered.
import { run, system } from "zembrio";

const nested = (depth) => {
  let value = 0;
  for (let level = 0; level < depth; ++level) value = [value];
  return value;
};

export const settings = [{ key: "deep", type: "text", default: nested(30000) }];
export const className = "top: 40px; left: 40px; width: 200px; height: 120px; background: rgb(200, 40, 40);";

let asked = false;
export const render = () => {
  if (!asked) {
    asked = true;
    system
      .action("files", "list", { path: nested(30000) })
      .catch(() => null)
      .then(() => run('touch "$posted"'));
  }
  return <div>Deep</div>;
};
WIDGET

start_zembrio zembrio.log

# The widget's command runs only after its status and its action were posted and answered.
for _ in $(seq 300); do
  kill -0 "$zembrio_pid" 2>/dev/null || fail "zembrio ended after the widget posted what nests too deep"
  [[ -e "$posted" ]] && break
  sleep 0.2
done
[[ -e "$posted" ]] || fail "the widget's command never ran"
kill -0 "$zembrio_pid" 2>/dev/null || fail "zembrio ended after the widget's command"

# Dragging the widget saves its place, the first save since the start: the unreadable document goes aside.
xdotool mousemove 100 80 mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((100 + 30 * step)) $((80 + 20 * step)); sleep 0.1; done
xdotool mouseup 1
aside=
for _ in $(seq 150); do
  kill -0 "$zembrio_pid" 2>/dev/null || fail "zembrio ended after the drag"
  aside=$(find "$support" -maxdepth 1 -name 'widget-settings.json.unreadable-*' | head -n 1)
  [[ -n "$aside" ]] && break
  sleep 0.2
done
[[ -n "$aside" ]] || fail "the unreadable widget-settings.json was not set aside"
cmp -s "$aside" "$home/settings-as-written.json" || fail "the document set aside is not the one written"
grep -q '"offsets"' "$support/widget-settings.json" || fail "the drag was not saved: $(head -c 300 "$support/widget-settings.json")"
log_size=$(wc -c <"$home/zembrio.log")
((log_size < 20000)) || fail "the log grew to $log_size bytes"

stop_zembrio
echo "zembrio started past nested documents, set the settings aside ($(basename "$aside")), kept answering the page and quit cleanly"
