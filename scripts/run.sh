#!/usr/bin/env bash
# Starts Zembrio from the build folder given as the first argument.
set -euo pipefail
build=${1:-build}
exec "$build/src/App/zembrio" "${@:2}"
