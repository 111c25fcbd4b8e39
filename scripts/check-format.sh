#!/usr/bin/env bash
# Fails when a C++ file differs from the project's .clang-format, and names each such file. Debian 12's
# clang-format 14 decides, so the answer is the same on every machine; `make format` applies it.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || true)
[[ -n "$formatter" ]] || { echo "check-format: clang-format-14 is not installed (make setup)" >&2; exit 1; }
mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
different=()
for file in "${files[@]}"; do
  "$formatter" --dry-run -Werror "$file" >/dev/null 2>&1 || different+=("$file")
done
if ((${#different[@]})); then
  echo "These files differ from .clang-format (run make format):" >&2
  printf '  %s\n' "${different[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
