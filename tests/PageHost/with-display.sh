#!/usr/bin/env bash
# Runs a command on a private headless X server (Xvfb picks a free display itself, so runs may go in
# parallel) with a throwaway home and XDG folders, so that tests never see the user's display or files.
# Usage: tests/PageHost/with-display.sh COMMAND [ARGUMENTS...]
set -euo pipefail
source "$(dirname "$0")/../../scripts/virtual-desktop.sh"
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-display.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
use_private_home "$home"
start_virtual_display "$home"
"$@"
