#!/usr/bin/env bash
# Runs a command inside a private D-Bus session whose Secret Service never answers: its name is owned by the
# given program, which drops every call (a hung or locked-up keyring), so that tests never see or change the
# user's keyring. Usage: tests/with-silent-keyring.sh SILENT_SERVICE COMMAND [ARGUMENTS...]
set -euo pipefail
home=$(mktemp -d -t zembrio-silent-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime"
dbus-run-session -- bash -c '
  service=$1
  shift
  "$service" &
  pid=$!
  gdbus wait --session --timeout 10 org.freedesktop.secrets || exit 1
  status=0
  "$@" || status=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit "$status"' _ "$@"
