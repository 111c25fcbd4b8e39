#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a throwaway, unlocked GNOME keyring, so that tests
# never see or change the user's keyring. Usage: tests/with-keyring.sh COMMAND [ARGUMENTS...]
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime"
# The daemon makes a login keyring with the password read from standard input and unlocks it (an empty
# password would make it ask through a prompt instead). It joins the bus a little later; waiting for that
# keeps the bus from starting a second daemon, and a daemon on the bus quits when the session ends.
dbus-run-session -- bash -c '
  eval "$(printf "zembrio-test" | gnome-keyring-daemon --unlock --components=secrets)"
  gdbus wait --session --timeout 10 org.freedesktop.secrets || exit 1
  exec "$@"' _ "$@"
