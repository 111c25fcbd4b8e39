#!/usr/bin/env bash
# Fails when a C++ file differs from the project's .clang-format, and names each such file. Debian 12's
# clang-format 14 decides, so the answer is the same on every machine; `make format` applies it.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || true)
[[ -n "$formatter" ]] || { echo "check-format: clang-format-14 is not installed (make setup)" >&2; exit 1; }
# One formatter per file, as many at once as there are cores; each prints the name of a file that differs.
export formatter
different=$(find src tests bench -name '*.cpp' -o -name '*.h' | sort \
  | xargs -P "$(nproc)" -I{} sh -c '"$formatter" --dry-run -Werror "$1" >/dev/null 2>&1 || echo "  $1"' _ {})
count=$(find src tests bench -name '*.cpp' -o -name '*.h' | wc -l)
if [[ -n "$different" ]]; then
  echo "These files differ from .clang-format (run make format):" >&2
  sort <<<"$different" >&2
  exit 1
fi
echo "check-format: $count files follow .clang-format"
