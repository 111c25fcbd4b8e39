#!/usr/bin/env bash
# The agent tool server against the real app on a private headless desktop and session bus, with the
# official MCP SDK's client as its peer: with the app not running, the first tool call starts it in the
# background (its desktop window appears, nothing else opens), and the reading tools answer; with the app
# running, the writing tools create, place, copy and rewrite a widget, a second client is answered by the same
# app, and `--background` opens nothing in it.
# Usage: agent-tools.sh ZEMBRIO_EXECUTABLE (with ZEMBRIO_SHOTS naming the folder for the screenshot)
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"
shots=${ZEMBRIO_SHOTS:?ZEMBRIO_SHOTS names the folder for the screenshot}
open_desktop agent-tools "$here/widgets"

# The app the server started: the zembrio process of this home that is not a server itself.
app_pid() {
  local pid
  for pid in $(pgrep -x zembrio || true); do
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$(readlink -f "$zembrio")" ]] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HOME=$home" || continue
    if ! tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "--mcp"; then
      echo "$pid"
    fi
  done
  return 0
}

# The app's windows that a person would see as opened: any but its desktop windows.
opened_windows() {
  local id
  for id in $(xdotool search --onlyvisible --class zembrio 2>/dev/null || true); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DESKTOP || echo "$id"
  done
  return 0
}

[[ -z "$(app_pid)" ]] || fail "an app runs before the test starts it"
status=0
node "$here/sdk-client.mjs" "$zembrio" >"$home/client-first.log" 2>&1 || status=$?
pid=$(app_pid)
[[ -n "$pid" ]] && pids+=("$pid")
cat "$home/client-first.log"
((status == 0)) || fail "the first client failed"
[[ -n "$pid" ]] || fail "no app was started"
[[ -S "$home/data/Zembrio/mcp.sock" ]] || fail "the app does not listen on mcp.sock"
[[ "$(stat -c %a "$home/data/Zembrio/mcp.sock")" == 600 ]] || fail "mcp.sock is not 0600"
for _ in $(seq 150); do
  [[ -n "$(xdotool search --onlyvisible --class zembrio 2>/dev/null || true)" ]] && break
  sleep 0.2
done
[[ -n "$(xdotool search --onlyvisible --class zembrio 2>/dev/null || true)" ]] || fail "the started app shows no desktop window"
[[ -z "$(opened_windows)" ]] || fail "the app started in the background opened a window"

# The writing tools, against the running app: the screenshot of a created widget is kept in the build's
# shots, and the copies on the desktop are read back from the preferences document.
# The question before a widget that runs commands goes on the desktop is a GTK dialog; while it is up the app
# goes on answering other tool calls, and closing it declines.
mkdir -p "$shots"
node "$here/sdk-writing.mjs" "$zembrio" "$home/widgets" "$shots/agent-create-widget.png" >"$home/client-writing.log" 2>&1 &
writer=$!
question=
for _ in $(seq 300); do
  question=$(xdotool search --onlyvisible --name '^Zembrio$' 2>/dev/null | head -n 1 || true)
  [[ -n "$question" ]] && break
  kill -0 "$writer" 2>/dev/null || break
  sleep 0.2
done
if [[ -z "$question" ]]; then
  wait "$writer" || true
  cat "$home/client-writing.log" >&2
  fail "no question was asked before the widget that runs a command went on the desktop"
fi
timeout 60 node "$here/sdk-list.mjs" "$zembrio" >"$home/client-during-question.log" 2>&1 || fail "the app did not answer while its question was up"
grep -qx "AI_Widgets-tide-table-widget-index-jsx" "$home/client-during-question.log" || fail "list_widgets during the question"
xdotool windowclose "$question" 2>/dev/null || xdotool key --window "$question" Escape
wait "$writer" || { cat "$home/client-writing.log" >&2; fail "the writing client failed"; }
cat "$home/client-writing.log"
node -e '
  const prefs = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const id = "AI_Widgets-tide-table-widget-index-jsx";
  for (const copy of [id, id + "~2"]) {
    if (prefs.widgets?.[copy]?.enabled !== false) {
      console.error(copy + ": " + JSON.stringify(prefs.widgets?.[copy]));
      process.exit(1);
    }
  }
' "$home/data/Zembrio/widget-settings.json" || fail "a copy of the rewritten widget is still on the desktop"

# With the app running: the same app answers, and being told --background again opens nothing.
node "$here/sdk-client.mjs" "$zembrio" >"$home/client-second.log" 2>&1 || { cat "$home/client-second.log" >&2; fail "the second client failed"; }
[[ "$(app_pid)" == "$pid" ]] || fail "the second client did not reach the same app"
timeout 30 "$zembrio" --background >/dev/null 2>&1 || fail "zembrio --background did not end while the app runs"
sleep 1
[[ -z "$(opened_windows)" ]] || fail "--background opened a window in the running app"
# The app is no child of this script: it is told to quit, and watched until it has.
kill -TERM "$pid"
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "the app did not quit on SIGTERM"
echo "the SDK client started the app with its first tool call and read the widgets through it, twice"
