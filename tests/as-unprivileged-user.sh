#!/usr/bin/env bash
# Runs the tests of a test program that check what happens when the system refuses a file or a folder, as
# an unprivileged user. Permissions stop no root process, so run as root (as in CI) those tests could only
# skip; this runs them as "nobody" instead, in a throwaway folder of that user's own. A run by any other
# user needs none of this: the ordinary runs cover those tests, and this one reports itself skipped.
# Usage: tests/as-unprivileged-user.sh PROGRAM GTEST-FILTER
set -euo pipefail
program=$1
filter=$2
skipped=77

if [[ $(id -u) -ne 0 ]]; then
  echo "not root: the ordinary runs cover $filter"
  exit "$skipped"
fi

user=nobody
group=$(id -g "$user")
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }

# The user must be able to reach its folder: a temporary folder kept for root does not do.
folder=
for parent in "${TMPDIR:-/tmp}" /tmp; do
  candidate=$(mktemp -d "$parent/zembrio-unprivileged.XXXXXX") || continue
  chown "$user:$group" "$candidate"
  if as_user test -w "$candidate" -a -x "$candidate"; then
    folder=$candidate
    break
  fi
  rm -rf "$candidate"
done
if [[ -z $folder ]]; then
  echo "no temporary folder that $user may write" >&2
  exit 1
fi
trap 'rm -rf "$folder"' EXIT

# The build folder may sit in a home only root may enter, so the user runs a copy of the program from its
# own folder, and starts there. The tests make their fixtures themselves, in that folder.
copy="$folder/$(basename "$program")"
ln "$program" "$copy" 2>/dev/null || cp "$program" "$copy"

cd "$folder"
status=0
output=$(as_user env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
  -u XDG_CACHE_HOME HOME="$folder" TMPDIR="$folder" "$copy" --gtest_filter="$filter" 2>&1) || status=$?
echo "$output"
if [[ $status -ne 0 ]]; then
  exit "$status"
fi
# A test that skipped or a filter that matched nothing proves nothing.
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
  echo "a test skipped although it ran as $user" >&2
  exit 1
fi
if ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' <<<"$output"; then
  echo "no test matched $filter" >&2
  exit 1
fi
