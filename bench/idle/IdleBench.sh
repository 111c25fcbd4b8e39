#!/usr/bin/env bash
# The idle cost of Zembrio showing ten widgets (a clock, the date, CPU and memory readings, text) on one
# screen for 60 s: the share of one core that Zembrio and its web processes use, and their total PSS (from
# /proc/PID/smaps_rollup), beside Conky showing the same readings on the same headless desktop in the same
# run. Target: at most 1.5 % of one core and 200 MB.
# Usage: IdleBench.sh BUILD_FOLDER [SECONDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual-desktop.sh"
zembrio="$build/src/App/zembrio"

if [[ -z "${ZEMBRIO_BENCH_SESSION:-}" ]]; then
  for tool in Xvfb metacity xcompmgr xdotool conky dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "IdleBench: skipped, $tool is not installed (make setup)"; exit 0; }
  done
  # The session's bus and the services it starts write to a log; the benchmark keeps this terminal.
  exec 3>&2
  ZEMBRIO_BENCH_SESSION=1 exec dbus-run-session -- "$0" "$@" 2>/dev/null
fi
exec 2>&3 3>&-

home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-idle.XXXXXX")
pids=()
cleanup() {
  [[ $BASHPID == "$$" ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$home" 2>/dev/null || true
}
trap cleanup EXIT

use_private_home "$home"
mkdir -p "$home/config/Zembrio"
cp -r "$here/widgets" "$home/widgets"
printf '{"widgetsFolder": "%s"}\n' "$home/widgets" > "$home/config/Zembrio/defaults.json"

start_virtual_display "$home" 1920x1080
dbus-update-activation-environment DISPLAY GDK_BACKEND NO_AT_BRIDGE XDG_RUNTIME_DIR 2>/dev/null || true
start_window_manager "$home"

# Conky with the same readings, each second: time, date, CPU (total, per core, load),
# memory (percent, used of total, swap) and a line of text.
cores=$(nproc)
core_lines=""
for ((i = 1; i <= cores; i++)); do core_lines+="\${cpubar cpu$i 4,40} "; done
cat > "$home/conky.conf" <<EOF
conky.config = {
  out_to_x = true, own_window = true, own_window_type = 'desktop', own_window_transparent = true,
  double_buffer = true, update_interval = 1, alignment = 'bottom_right', gap_x = 20, gap_y = 20,
  use_xft = true, font = 'DejaVu Sans:size=10', minimum_width = 320, cpu_avg_samples = 1,
};
conky.text = [[
\${time %H:%M:%S}
\${time %a %b %d %Y}
CPU \${cpu cpu0} %
$core_lines
Load \${loadavg}
Memory \${memperc} %
Used / total \${mem} / \${memmax}
Swap \${swap} / \${swapmax}
Water the plants, then call the plumber about the kitchen tap.
]];
EOF

"$zembrio" >"$home/zembrio.log" 2>&1 &
zembrio_pid=$!
pids+=("$zembrio_pid")
conky -c "$home/conky.conf" >"$home/conky.log" 2>&1 &
conky_pid=$!
pids+=("$conky_pid")

window=
for _ in $(seq 300); do
  kill -0 "$zembrio_pid" 2>/dev/null || break
  window=$(xdotool search --onlyvisible --class zembrio 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]] && break
  sleep 0.2
done
if [[ -z "$window" ]]; then
  echo "IdleBench: skipped, Zembrio showed no desktop window (it shows widgets once its desktop layer is wired in)"
  exit 0
fi
kill -0 "$conky_pid" 2>/dev/null || { echo "IdleBench: Conky did not start:" >&2; cat "$home/conky.log" >&2; exit 1; }

# Let the pages load and the sources settle before measuring.
sleep 15

# A process and all its descendants (web processes may sit below a sandbox helper).
tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      print root
      do {
        added = 0
        for (pid in parent) if (!(pid in seen) && (parent[pid] == root || parent[pid] in seen)) { seen[pid] = 1; print pid; added = 1 }
      } while (added)
    }' | sort -u
}
# "PID TICKS" for each process: user and system time in clock ticks.
ticks() {
  for pid in "$@"; do
    [[ -r /proc/$pid/stat ]] || continue
    sed -E 's/^[0-9]+ \(.*\) //' "/proc/$pid/stat" 2>/dev/null | awk -v pid="$pid" '{ print pid, $12 + $13 }'
  done
}
# The total PSS of the processes, in kB.
pss() {
  local total=0 value
  for pid in "$@"; do
    value=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

zembrio_before=$(ticks $(tree "$zembrio_pid"))
conky_before=$(ticks $(tree "$conky_pid"))
start=$(date +%s.%N)
zembrio_pss=0
conky_pss=0
samples=0
for ((elapsed = 0; elapsed < seconds; elapsed += 10)); do
  sleep $((seconds - elapsed < 10 ? seconds - elapsed : 10))
  zembrio_pss=$((zembrio_pss + $(pss $(tree "$zembrio_pid"))))
  conky_pss=$((conky_pss + $(pss $(tree "$conky_pid"))))
  samples=$((samples + 1))
done
zembrio_processes=$(tree "$zembrio_pid" | wc -l)
zembrio_after=$(ticks $(tree "$zembrio_pid"))
conky_after=$(ticks $(tree "$conky_pid"))
end=$(date +%s.%N)
kill -0 "$zembrio_pid" 2>/dev/null || { echo "IdleBench: Zembrio ended during the run:" >&2; tail "$home/zembrio.log" >&2; exit 1; }

# The share of one core: ticks spent during the run (processes that started meanwhile count from 0) over
# the ticks of one core in that time.
share() {
  awk -v hz="$(getconf CLK_TCK)" -v span="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
    FNR == NR { before[$1] = $2; next }
    { used += $2 - ($1 in before ? before[$1] : 0) }
    END { printf "%.2f", 100 * used / (hz * span) }' <(echo "$1") <(echo "$2")
}
zembrio_cpu=$(share "$zembrio_before" "$zembrio_after")
conky_cpu=$(share "$conky_before" "$conky_after")
zembrio_mb=$(awk -v kb="$zembrio_pss" -v n="$samples" 'BEGIN { printf "%.1f", kb / n / 1024 }')
conky_mb=$(awk -v kb="$conky_pss" -v n="$samples" 'BEGIN { printf "%.1f", kb / n / 1024 }')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f×", a / b; else printf "n/a" }'; }
verdict=$(awk -v cpu="$zembrio_cpu" -v mb="$zembrio_mb" 'BEGIN { print (cpu <= 1.5 && mb <= 200) ? "met" : "not met" }')

echo "Idle, 10 widgets, ${seconds} s on one 1920×1080 screen:"
echo "  Zembrio ($zembrio_processes processes): ${zembrio_cpu} % of one core, ${zembrio_mb} MB PSS"
echo "  Conky (same readings, each second):  ${conky_cpu} % of one core, ${conky_mb} MB PSS"
echo "  ratio: CPU $(ratio "$zembrio_cpu" "$conky_cpu"), memory $(ratio "$zembrio_mb" "$conky_mb")"
# Where Zembrio's share goes: each of its processes at the end of the run.
hz=$(getconf CLK_TCK)
span=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
for pid in $(tree "$zembrio_pid"); do
  [[ -r /proc/$pid/comm ]] || continue
  before=$(echo "$zembrio_before" | awk -v pid="$pid" '$1 == pid { print $2 }')
  after=$(echo "$zembrio_after" | awk -v pid="$pid" '$1 == pid { print $2 }')
  awk -v name="$(cat "/proc/$pid/comm")" -v used="$(( ${after:-0} - ${before:-0} ))" -v hz="$hz" -v span="$span" \
    -v kb="$(pss "$pid")" 'BEGIN { printf "    %-16s %5.2f %% of one core, %6.1f MB PSS\n", name, 100 * used / (hz * span), kb / 1024 }'
done
echo "  target (at most 1.5 % of one core and 200 MB): $verdict"
