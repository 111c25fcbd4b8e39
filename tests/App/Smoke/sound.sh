#!/usr/bin/env bash
# Runs the real zembrio beside the tests' own sound server while pacat plays into a sink: a stored per-app
# volume sets the stream's volume when zembrio starts and is put back when it quits; after zembrio was
# killed, the next start puts the stream back once the setting is gone.
# Usage: tests/with-sound-server.sh sound.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"
# The private home below has a runtime folder of its own; the server stays the one the tests started.
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
open_desktop sound "$here/widgets"
support="$home/data/Zembrio"
mkdir -p "$support"

pacat --playback --raw --format=s16le --channels=2 --rate=44100 --device=zembrio_test_first </dev/zero &
pids+=("$!")

# wait_for_volume PERCENT: until the stream's volume is that, a minute at most.
wait_for_volume() {
  for _ in $(seq 300); do
    pactl list sink-inputs | grep -q "/ *$1% /" && return 0
    sleep 0.2
  done
  pactl list sink-inputs >&2
  return 1
}
wait_for_volume 100 || fail "pacat's stream did not appear"

printf '{"pacat":{"volume":0.5,"muted":false}}' >"$support/app-volumes.json"
start_zembrio zembrio.log
wait_for_volume 50 || fail "the stored volume was not set on the stream"
stop_zembrio
pactl list sink-inputs | grep -q "/ 100% /" || fail "quitting did not put the stream's volume back"
[[ ! -e "$support/app-volumes-streams.json" ]] || fail "the record of changed streams outlived the quit"

start_zembrio zembrio-killed.log
wait_for_volume 50 || fail "the stored volume was not set again"
kill -KILL "$zembrio_pid"
wait "$zembrio_pid" 2>/dev/null || true
pactl list sink-inputs | grep -q "/  50% /" || fail "the stream changed although zembrio was killed"
[[ -e "$support/app-volumes-streams.json" ]] || fail "no record of the changed stream was left"

rm "$support/app-volumes.json"
start_zembrio zembrio-after-crash.log
wait_for_volume 100 || fail "the next start did not put the stream back"
stop_zembrio
[[ ! -e "$support/app-volumes-streams.json" ]] || fail "the record of changed streams stayed"
echo "zembrio set the stored volume, put it back when it quit, and after a crash at the next start"
