#!/usr/bin/env bash
# Starts the real zembrio in a throwaway home: its first start installs the menu entry (starting this very
# executable), the icon and the widget-file type into the data home, and `zembrio --uninstall-desktop` removes
# them again.
# Usage: desktop-files.sh ZEMBRIO_EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../real-app.sh"
begin_test "$@"

open_desktop desktop-files
entry="$XDG_DATA_HOME/applications/com.zembrio.Zembrio.desktop"
files=("$entry" "$XDG_DATA_HOME/icons/hicolor/scalable/apps/com.zembrio.Zembrio.svg"
  "$XDG_DATA_HOME/mime/packages/zembrio-mime.xml")

start_zembrio zembrio.log
deadline=$((SECONDS + 30))
for file in "${files[@]}"; do
  until [[ -f "$file" ]]; do
    ((SECONDS < deadline)) || fail "the first start did not install $file"
    sleep 0.1
  done
done
[[ "$(grep '^Exec=' "$entry")" == "Exec=$(readlink -f "$zembrio") %U" ]] || fail "the menu entry starts $(grep '^Exec=' "$entry")"
grep -qx 'Icon=com.zembrio.Zembrio' "$entry" || fail "the menu entry names no icon"
grep -qx 'MimeType=x-scheme-handler/zembrio;application/x-zembrio-widget;' "$entry" \
  || fail "the menu entry opens neither links nor widget files"
stop_zembrio

"$zembrio" --uninstall-desktop >"$home/zembrio-uninstall.log" 2>&1 || fail "zembrio --uninstall-desktop failed"
for file in "${files[@]}"; do
  [[ ! -e "$file" ]] || fail "$file is still there after zembrio --uninstall-desktop"
  grep -qF "Removed $file" "$home/zembrio-uninstall.log" || fail "zembrio --uninstall-desktop did not say it removed $file"
done
echo "PASS"
