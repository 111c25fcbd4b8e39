#!/usr/bin/env bash
# Runs every benchmark under bench/; each prints its figure beside a reference measured in the same run.
# The widget runtime's benchmark runs in headless Chromium against the bundle in the build folder.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*; do
  [[ -x "$b" && -f "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b"
done
if [[ -f "$build/runtime/runtime.js" ]]; then
  echo "== RuntimeBench"
  node "$(dirname "$0")/../bench/runtime/RuntimeBench.mjs" "$build/runtime"
fi
