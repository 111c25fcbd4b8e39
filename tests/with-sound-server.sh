#!/usr/bin/env bash
# Runs a command beside a sound server of its own: PulseAudio with two null sinks, in a private D-Bus session
# and runtime folder, so that tests never see or change the user's sound. Run as root, PulseAudio warns and
# runs all the same. Usage: tests/with-sound-server.sh COMMAND [ARGUMENTS...]
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrio-sound.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime"
unset PULSE_SERVER
# Only what the tests need: the protocol clients speak and two sinks to switch between.
cat >"$home/server.pa" <<'SCRIPT'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=zembrio_test_first sink_properties=device.description=First
load-module module-null-sink sink_name=zembrio_test_second sink_properties=device.description=Second
set-default-sink zembrio_test_first
SCRIPT
dbus-run-session -- bash -c '
  script=$1
  shift
  pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no -n -F "$script" \
    --log-target=file:"$HOME/server.log" &
  server=$!
  trap "kill \$server 2>/dev/null; wait \$server 2>/dev/null" EXIT
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "with-sound-server.sh: the sound server did not start" >&2
    cat "$HOME/server.log" >&2 || true
    exit 1
  fi
  ZEMBRIO_TEST_SOUND_SERVER=1 "$@"' _ "$home/server.pa" "$@"
