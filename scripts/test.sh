#!/usr/bin/env bash
# Runs every test of the build folder given as the first argument.
set -euo pipefail
build=${1:-build}
exec ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
