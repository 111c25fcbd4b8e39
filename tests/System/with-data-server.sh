#!/usr/bin/env bash
# Runs a command on a private session bus with a throwaway home and XDG folders, where Evolution Data
# Server's registry and calendar factory start by D-Bus activation as the command first asks for them, so
# that the tests never see the user's own calendars. Skips (77) where the data server is not installed.
# Usage: tests/System/with-data-server.sh COMMAND [ARGUMENTS...]
set -euo pipefail
source "$(dirname "$0")/../../scripts/virtual-desktop.sh"
services=/usr/share/dbus-1/services
if [ ! -e "$services/org.gnome.evolution.dataserver.Sources5.service" ] \
  || [ ! -e "$services/org.gnome.evolution.dataserver.Calendar8.service" ]; then
  echo "Evolution Data Server is not installed" >&2
  exit 77
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-data-server.XXXXXX")
trap 'rm -rf "$home"' EXIT
use_private_home "$home"
export GSETTINGS_BACKEND=memory ZEMBRIO_DATA_SERVER_SESSION=1
dbus-run-session -- "$@"
