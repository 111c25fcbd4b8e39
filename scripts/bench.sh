#!/usr/bin/env bash
# Runs every benchmark under bench/; each prints its figure beside a reference measured in the same run.
# Scripted benchmarks (bench/*/*Bench.sh) start the built app themselves; the widget runtime's benchmark runs
# in headless Chromium against the bundle in the build folder.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*; do
  [[ -x "$b" && -f "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b"
done
for script in "$(dirname "$0")"/../bench/*/*Bench.sh; do
  echo "== $(basename "$script" .sh)"
  "$script" "$build"
done
if [[ -f "$build/runtime/runtime.js" ]]; then
  echo "== RuntimeBench"
  node "$(dirname "$0")/../bench/runtime/RuntimeBench.mjs" "$build/runtime"
  echo "== TickBench"
  node "$(dirname "$0")/../bench/runtime/TickBench.mjs" "$build/runtime"
fi
