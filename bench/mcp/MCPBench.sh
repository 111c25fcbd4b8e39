#!/usr/bin/env bash
# One tool call's round trip through the agent tool server: 1,000 `tools/call list_widgets` from the MCP SDK's
# client through `zembrio --mcp` to a running app with 50 widgets (stdio, then the tool-host socket, then the
# app's main loop), beside the same client's 1,000 `tools/call list_directory` against the official MCP
# filesystem server over a folder of 50 files, in the same run: one client calls the two servers in turn, so
# that the machine's other work falls on both alike. The app also lists its community widgets. Target:
# Zembrio's median at most the filesystem server's, despite the extra socket hop.
# Usage: MCPBench.sh BUILD_FOLDER [CALLS]   (1000 calls)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
calls=${2:-1000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/virtual-desktop.sh"
zembrio="$build/src/App/zembrio"
filesystem="$root/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js"

[[ $calls =~ ^[0-9]+$ ]] && ((calls >= 1 && calls <= 100000)) \
  || { echo "MCPBench: CALLS must be a whole number from 1 to 100000" >&2; exit 2; }
if [[ -z "${ZEMBRIO_BENCH_SESSION:-}" ]]; then
  for tool in Xvfb metacity xcompmgr dbus-run-session node; do
    command -v "$tool" >/dev/null || { echo "MCPBench: skipped, $tool is not installed (make setup)"; exit 0; }
  done
  [[ -x $zembrio ]] || { echo "MCPBench: skipped, $zembrio is not built"; exit 0; }
  [[ -f $filesystem ]] || { echo "MCPBench: skipped, the MCP filesystem server is not installed"; exit 0; }
  exec 3>&2 4>&1
  ZEMBRIO_BENCH_SESSION=1 exec dbus-run-session -- "$0" "$@" >/dev/null 2>&1
fi
exec 1>&4 2>&3 3>&- 4>&-

home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-mcp-bench.XXXXXX")
pids=()
cleanup() {
  [[ $BASHPID == "$$" ]] || return 0
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  stop_session_services
  rm -rf "$home" 2>/dev/null || true
}
trap cleanup EXIT
use_private_home "$home"
export GSETTINGS_BACKEND=memory

# 50 widgets, each with a meta; and 50 files for the filesystem server.
mkdir -p "$home/widgets" "$home/files" "$home/config/Zembrio"
for i in $(seq -w 1 50); do
  printf 'export const meta = { name: "Widget %s" };\nexport const render = () => <div>%s</div>;\n' "$i" "$i" \
    >"$home/widgets/Widget$i.jsx"
  printf 'file %s\n' "$i" >"$home/files/file$i.txt"
done
printf '{"widgetsFolder": "%s"}\n' "$home/widgets" >"$home/config/Zembrio/defaults.json"
start_virtual_display "$home" 1280x800
start_window_manager "$home"

"$zembrio" >"$home/zembrio.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  [[ -S "$home/data/Zembrio/mcp.sock" ]] && break
  sleep 0.1
done
[[ -S "$home/data/Zembrio/mcp.sock" ]] || { echo "MCPBench: the app does not listen" >&2; cat "$home/zembrio.log" >&2; exit 1; }

cd "$here"
{ read -r zembrio_median zembrio_p99; read -r files_median files_p99; } \
  < <(node mcp-bench.mjs "$calls" "$zembrio" "$filesystem" "$home/files")
echo "tools/call, $calls calls each, alternating, round trip in ms (median, 99th percentile):"
printf '  zembrio --mcp list_widgets (50 widgets, through the app): %s, %s\n' "$zembrio_median" "$zembrio_p99"
printf '  MCP filesystem server list_directory (50 files):        %s, %s\n' "$files_median" "$files_p99"
ratio=$(awk -v a="$zembrio_median" -v b="$files_median" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0 ? "meets" : "misses") }')
echo "  median ratio $ratio (target at most 1.00: $verdict)"
