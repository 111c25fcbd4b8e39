#!/usr/bin/env bash
# The real zembrio answers its pages' picture addresses: a widget that loads a system symbol, an installed
# application's icon and a picture from the user's disk shows each of them (its square beside each turns
# green), on a private headless desktop.
# Usage: pictures.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"

open_desktop pictures "$here/widgets/pictures"
# A picture in ~/Pictures, and an application whose icon is a picture file.
mkdir -p "$home/Pictures" "$home/data/applications"
convert -size 64x48 xc:"rgb(20,60,220)" "$home/Pictures/Fixture.png"
convert -size 48x48 xc:"rgb(240,160,20)" "$home/fixture-icon.png"
printf '[Desktop Entry]\nType=Application\nName=Fixture\nExec=true\nIcon=%s\n' "$home/fixture-icon.png" \
  >"$home/data/applications/com.zembrio.TestFixture.desktop"

start_zembrio zembrio.log
green="30 200 60"
# The widget's squares, one a row: 10 points of padding, rows of 60.
for row in 0 1 2; do
  name=$(sed -n "$((row + 1))p" <<<$'symbol\napplication icon\nuser picture')
  wait_for_color 35 $((40 + 60 * row)) "$green" || fail "the $name did not arrive (the square is $(pixel 35 $((40 + 60 * row))))"
done
# And the pictures themselves are on the screen: the user picture's blue beside its square.
near "$(pixel 90 $((40 + 120)))" "20 60 220" || fail "the user picture is not drawn (found $(pixel 90 160))"
near "$(pixel 90 100)" "240 160 20" || fail "the application icon is not drawn (found $(pixel 90 100))"
shoot pictures
stop_zembrio
echo "the desktop page showed a symbol, an application icon and a user picture"
