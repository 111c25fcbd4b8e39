#!/usr/bin/env bash
# The idle cost of Zembrio on one 1920×1080 screen, in two cases: ten widgets (a clock, the date, CPU and
# memory readings, text) and one clock. In each case four programs start at the same moment, each on a
# private headless desktop of its own (Xvfb, metacity, xcompmgr): Zembrio; the bare WebKit reference (one
# transparent desktop window with one ticking clock card, drawn with the widget pages' own settings); the
# same reference drawn in software (cheaper, but its frames are wrong on a transparent view: for
# comparison only); and Conky showing the time, CPU, memory and network each second. After a warm-up each
# program's share of one core (its whole process tree, and each process), its PSS and USS (Private_Clean +
# Private_Dirty, from /proc/PID/smaps_rollup) are measured, and the share of its X server and compositor.
# Targets, against the reference with Zembrio's settings: ten widgets at most 1.2× its CPU, one clock at
# most 1.05× its CPU, and in both cases at most its PSS + 15 MB.
# Usage: IdleBench.sh BUILD_FOLDER [SECONDS [RUNS]]   (60 s, 1 run; with several runs, also their median)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
runs=${3:-1}
warmup=15
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual-desktop.sh"
zembrio="$build/src/App/zembrio"
reference="$build/bench/idle/WebKitReference"

[[ $seconds =~ ^[0-9]+$ ]] && ((seconds >= 1 && seconds <= 3600)) \
  || { echo "IdleBench: SECONDS must be a whole number from 1 to 3600" >&2; exit 2; }
[[ $runs =~ ^[0-9]+$ ]] && ((runs >= 1 && runs <= 20)) \
  || { echo "IdleBench: RUNS must be a whole number from 1 to 20" >&2; exit 2; }

# "PID NAME" for each WebKit helper process on the machine that is not one of the given processes.
other_webkit_processes() {
  local ours=" $* " pid name
  for stat in /proc/[0-9]*/comm; do
    pid=${stat#/proc/}
    pid=${pid%/comm}
    name=$(cat "$stat" 2>/dev/null) || continue
    case $name in
      WebKitWebProces* | WebKitNetworkPr* | WebKitGPUProces*) [[ $ours == *" $pid "* ]] || echo "$pid $name" ;;
    esac
  done
}

if [[ -z "${ZEMBRIO_BENCH_SESSION:-}" ]]; then
  for tool in Xvfb metacity xcompmgr xdotool xprop conky dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "IdleBench: skipped, $tool is not installed (make setup)"; exit 0; }
  done
  for program in "$zembrio" "$reference"; do
    [[ -x $program ]] || { echo "IdleBench: skipped, $program is not built"; exit 0; }
  done
  others=$(other_webkit_processes)
  if [[ -n $others ]]; then
    echo "IdleBench: refused, other WebKit processes run on this machine; they share its cores and its" >&2
    echo "  graphics stack with the programs measured, so the figures would be wrong. End them first:" >&2
    echo "$others" | sed 's/^/    /' >&2
    exit 1
  fi
  # The session's bus and the services it starts write to this terminal; the benchmark alone keeps it.
  exec 3>&2 4>&1
  ZEMBRIO_BENCH_SESSION=1 exec dbus-run-session -- "$0" "$@" >/dev/null 2>&1
fi
exec 1>&4 2>&3 3>&- 4>&-

home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-idle.XXXXXX")
pids=()
end_case() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  pids=()
  stop_session_services
}
cleanup() {
  [[ $BASHPID == "$$" ]] || return 0
  end_case
  rm -rf "$home" 2>/dev/null || true
}
trap cleanup EXIT

slots=(zembrio reference software conky)
declare -A label=([zembrio]="Zembrio" [reference]="reference, Zembrio's rendering"
  [software]="reference, software rendering" [conky]="Conky")
declare -A slot_home slot_display slot_server slot_compositor slot_pid

# Conky shows the time, the CPU (with a bar), the memory and the default route's network rates each second,
# in a transparent desktop window like Zembrio's.
interface=$(awk 'NR > 1 && $2 == "00000000" { print $1; exit }' /proc/net/route 2>/dev/null || true)
interface=${interface:-lo}
cat > "$home/conky.conf" <<EOF
conky.config = {
  out_to_x = true, own_window = true, own_window_type = 'desktop', own_window_transparent = true,
  own_window_argb_visual = true, own_window_argb_value = 0,
  own_window_hints = 'undecorated,below,sticky,skip_taskbar,skip_pager',
  double_buffer = true, update_interval = 1, alignment = 'top_left', gap_x = 40, gap_y = 40,
  use_xft = true, font = 'DejaVu Sans:size=10', minimum_width = 200, cpu_avg_samples = 1,
  net_avg_samples = 1,
};
conky.text = [[
\${font DejaVu Sans:bold:size=20}\${time %H:%M:%S}\${font}
CPU \${cpu cpu0} % \${cpubar cpu0 6,120}
Memory \${memperc} %, \${mem} of \${memmax}
Network $interface: down \${downspeed $interface}, up \${upspeed $interface}
]];
EOF

# A private home and headless desktop for each program of the case; the programs start afterwards, together.
prepare_desktops() {
  local case_home=$1 slot
  for slot in "${slots[@]}"; do
    slot_home[$slot]="$case_home/$slot"
    mkdir -p "${slot_home[$slot]}"
    use_private_home "${slot_home[$slot]}"
    start_virtual_display "${slot_home[$slot]}" 1920x1080
    slot_server[$slot]=${pids[-1]}
    start_window_manager "${slot_home[$slot]}"
    slot_compositor[$slot]=${pids[-1]}
    slot_display[$slot]=$DISPLAY
  done
}

# launch SLOT COMMAND...: the command in the slot's home and on its display, its output in the slot's log.
launch() {
  local slot=$1
  shift
  (
    use_private_home "${slot_home[$slot]}"
    export DISPLAY=${slot_display[$slot]}
    exec "$@" >"${slot_home[$slot]}/program.log" 2>&1
  ) &
  slot_pid[$slot]=$!
  pids+=("$!")
}

# shown SLOT: whether the slot's program has mapped its window.
shown() {
  local slot=$1 class
  case $slot in
    zembrio) class=zembrio ;;
    reference | software) class=WebKitReference ;;
    conky) class=conky ;;
  esac
  [[ -n $(DISPLAY=${slot_display[$slot]} xdotool search --onlyvisible --class "$class" 2>/dev/null | head -n 1) ]]
}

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

# "GROUP PID TICKS NAME" for each process of each group: user and system time in clock ticks, and the name
# of its program (the command name is cut to 15 characters).
snapshot() {
  local slot pid stat name
  for slot in "${slots[@]}"; do
    for pid in $(tree "${slot_pid[$slot]}"); do
      stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
      name=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1 || true)
      name=${name##*/}
      echo "$slot $pid $(sed -E 's/^[0-9]+ \(.*\) //' <<<"$stat" | awk '{ print $12 + $13 }') ${name:-?}"
    done
    for group in server compositor; do
      [[ $group == server ]] && pid=${slot_server[$slot]} || pid=${slot_compositor[$slot]}
      stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
      echo "$slot:$group $pid $(sed -E 's/^[0-9]+ \(.*\) //' <<<"$stat" | awk '{ print $12 + $13 }') -"
    done
  done
}

# "GROUP PID PSS USS" in kB for each process of the programs' trees.
memory_sample() {
  local slot pid
  for slot in "${slots[@]}"; do
    for pid in $(tree "${slot_pid[$slot]}"); do
      awk -v slot="$slot" -v pid="$pid" '
        /^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { uss += $2 }
        END { if (NR) print slot, pid, pss + 0, uss + 0 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true
    done
  done
}

results="$home/results"
: >"$results"

# run_case RUN NAME WIDGET_FILE...: one case, its figures printed and added to the results as
# "RUN NAME SLOT CPU XCPU PSS USS".
run_case() {
  local run=$1 name=$2 slot
  shift 2
  local case_home="$home/run$run-${name// /-}"
  prepare_desktops "$case_home"
  mkdir -p "${slot_home[zembrio]}/config/Zembrio" "${slot_home[zembrio]}/widgets"
  cp "$@" "${slot_home[zembrio]}/widgets/"
  printf '{"widgetsFolder": "%s"}\n' "${slot_home[zembrio]}/widgets" >"${slot_home[zembrio]}/config/Zembrio/defaults.json"
  local load
  load=$(cut -d ' ' -f 1-3 /proc/loadavg)

  launch zembrio "$zembrio"
  launch reference "$reference" --rendering=zembrio
  launch software "$reference" --rendering=software
  launch conky conky -c "$home/conky.conf"

  local waiting=("${slots[@]}") still
  for _ in $(seq 300); do
    still=()
    for slot in "${waiting[@]}"; do
      kill -0 "${slot_pid[$slot]}" 2>/dev/null || continue
      shown "$slot" || still+=("$slot")
    done
    waiting=("${still[@]}")
    ((${#waiting[@]} == 0)) && break
    sleep 0.2
  done
  for slot in "${slots[@]}"; do
    if ! kill -0 "${slot_pid[$slot]}" 2>/dev/null || ! shown "$slot"; then
      if [[ $slot == zembrio ]]; then
        echo "IdleBench: skipped, Zembrio showed no desktop window (it shows widgets once its desktop layer is wired in)"
        exit 0
      fi
      echo "IdleBench: the ${label[$slot]} showed no window:" >&2
      tail "${slot_home[$slot]}/program.log" >&2
      exit 1
    fi
  done

  # Let the pages load and the sources settle before measuring.
  sleep "$warmup"
  local before after samples="$case_home/memory" start end elapsed
  before=$(snapshot)
  start=$(date +%s.%N)
  : >"$samples"
  # Other WebKit processes are looked for at each sample too, so that a short-lived one is noticed.
  local ours disturbed=""
  for ((elapsed = 0; elapsed < seconds; elapsed += 10)); do
    sleep $((seconds - elapsed < 10 ? seconds - elapsed : 10))
    memory_sample | sed 's/^/sample'"$elapsed"' /' >>"$samples"
    ours=$(for slot in "${slots[@]}"; do tree "${slot_pid[$slot]}"; done | tr '\n' ' ')
    disturbed+=$(other_webkit_processes $ours)$'\n'
  done
  after=$(snapshot)
  end=$(date +%s.%N)
  for slot in "${slots[@]}"; do
    kill -0 "${slot_pid[$slot]}" 2>/dev/null && continue
    echo "IdleBench: the ${label[$slot]} ended during the run:" >&2
    tail "${slot_home[$slot]}/program.log" >&2
    exit 1
  done
  disturbed=$(sort -u <<<"$disturbed" | sed '/^$/d')

  echo "Run $run of $runs, $name: ${seconds} s after ${warmup} s of warm-up, each program on its own 1920×1080 screen (load $load)"
  # Per process: CPU over the run (a process that started meanwhile counts from 0) and its memory averaged
  # over the samples; per program the sums, its X server and compositor, and one result line.
  awk -v hz="$(getconf CLK_TCK)" -v span="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
    -v run="$run" -v name="$name" -v order="${slots[*]}" -v results="$results" \
    -v labels="${label[zembrio]}|${label[reference]}|${label[software]}|${label[conky]}" '
    phase == "before" { before[$1, $2] = $3; next }
    phase == "after" {
      used = $3 - (($1, $2) in before ? before[$1, $2] : 0)
      cpu[$1, $2] = 100 * used / (hz * span); program[$1, $2] = $4
      if ($1 !~ /:/) { members[$1] = members[$1] " " $2; total[$1] += cpu[$1, $2] }
      next
    }
    {
      if (!($1 in samples)) { samples[$1] = 1; n++ }
      pss[$2, $3] += $4; uss[$2, $3] += $5; seen[$2, $3]++
      pssTotal[$2] += $4; ussTotal[$2] += $5
    }
    END {
      split(order, slot, " "); split(labels, label, "|")
      for (i = 1; i <= 4; i++) {
        s = slot[i]; count = split(members[s], pid, " ")
        printf "  %-32s %6.2f %% of one core   PSS %6.1f MB   USS %6.1f MB   (%d process%s)\n", label[i], total[s],
          pssTotal[s] / n / 1024, ussTotal[s] / n / 1024, count, count == 1 ? "" : "es"
        for (j = 1; j <= count; j++) {
          p = pid[j]; k = seen[s, p] ? seen[s, p] : 1
          printf "    %-30s %6.2f %%               PSS %6.1f MB   USS %6.1f MB\n", program[s, p], cpu[s, p],
            pss[s, p] / k / 1024, uss[s, p] / k / 1024
        }
        server = compositor = 0
        for (key in cpu) {
          split(key, part, SUBSEP)
          if (part[1] == s ":server") server = cpu[key]
          if (part[1] == s ":compositor") compositor = cpu[key]
        }
        printf "    %-30s %6.2f %% of one core\n", "its X server (Xvfb)", server
        printf "    %-30s %6.2f %% of one core\n", "its compositor (xcompmgr)", compositor
        printf "%s\t%s\t%s\t%.3f\t%.3f\t%.1f\t%.1f\n", run, name, s, total[s], server, pssTotal[s] / n / 1024,
          ussTotal[s] / n / 1024 >> results
      }
    }' phase=before <(echo "$before") phase=after <(echo "$after") phase=samples "$samples"
  verdict "$name" "$(awk -F '\t' -v run="$run" -v name="$name" '$1 == run && $2 == name' "$results")"
  if [[ -n $disturbed ]]; then
    echo "  other WebKit processes ran on the machine during this run, so its figures are doubtful:"
    echo "$disturbed" | sed 's/^/    /'
  fi
  end_case
}

# verdict NAME ROWS: the targets for a case from its result rows (one run's, or the medians).
verdict() {
  local name=$1 rows=$2 limit
  [[ $name == "ten widgets" ]] && limit=1.2 || limit=1.05
  awk -F '\t' -v limit="$limit" '
    { cpu[$3] = $4; x[$3] = $5; pss[$3] = $6 }
    function ratio(a, b) { return b > 0 ? sprintf("%.2f×", a / b) : "n/a" }
    END {
      ok = cpu["reference"] > 0 && cpu["zembrio"] <= limit * cpu["reference"]
      printf "  target CPU at most %.2f× the reference with Zembrio'"'"'s rendering: %s, %s\n", limit,
        ratio(cpu["zembrio"], cpu["reference"]), ok ? "met" : "not met"
      ok = pss["zembrio"] <= pss["reference"] + 15
      printf "  target PSS at most the reference'"'"'s + 15 MB (%.1f MB): %.1f MB, %s\n", pss["reference"] + 15,
        pss["zembrio"], ok ? "met" : "not met"
      printf "  for information, Zembrio against the software-rendered reference: CPU %s, PSS %s; against Conky: CPU %s, PSS %s\n",
        ratio(cpu["zembrio"], cpu["software"]), ratio(pss["zembrio"], pss["software"]),
        ratio(cpu["zembrio"], cpu["conky"]), ratio(pss["zembrio"], pss["conky"])
      printf "  and its X server against the reference'"'"'s: %s\n", ratio(x["zembrio"], x["reference"])
    }' <<<"$rows"
}

for ((run = 1; run <= runs; run++)); do
  run_case "$run" "ten widgets" "$here"/widgets/*.jsx
  run_case "$run" "one clock" "$here/widgets/Clock.jsx"
done

if ((runs > 1)); then
  for name in "ten widgets" "one clock"; do
    echo "Median of $runs runs, $name:"
    rows=""
    for slot in "${slots[@]}"; do
      row=$(awk -F '\t' -v name="$name" -v slot="$slot" '
        $2 == name && $3 == slot { n++; for (c = 4; c <= 7; c++) v[c, n] = $c }
        function median(c,   i, j, t, a) {
          for (i = 1; i <= n; i++) a[i] = v[c, i]
          for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
          return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END { printf "median\t%s\t%s\t%.3f\t%.3f\t%.1f\t%.1f", name, slot, median(4), median(5), median(6), median(7) }' "$results")
      rows+="$row"$'\n'
      awk -F '\t' -v label="${label[$slot]}" '{ printf "  %-32s %6.2f %% of one core   PSS %6.1f MB   USS %6.1f MB   X server %5.2f %%\n", label, $4, $6, $7, $5 }' <<<"$row"
    done
    verdict "$name" "${rows%$'\n'}"
  done
fi
