#!/usr/bin/env bash
# Runs the model-key tests inside the private session of with-keyring.sh, then looks for the keys they
# stored, as secret-tool finds them, in the tests' output and in every file of the private home: they must
# be in the keyring and nowhere else. Usage: with-keyring.sh key-stays-secret.sh TEST-PROGRAM
set -uo pipefail
log=$(mktemp "${TMPDIR:-/tmp}/zembrio-model-keys.XXXXXX")
trap 'rm -f "$log"' EXIT
"$1" >"$log" 2>&1
status=$?
for account in anthropic openai gemini openrouter; do
  key=$(secret-tool lookup service "Zembrio AI" account "$account")
  if [ -z "$key" ]; then
    echo "secret-tool lookup finds no key for $account."
    exit 1
  fi
  if grep -rlaF -D skip -- "$key" "$log" "$HOME"; then
    echo "The key of $account is in the files above."
    exit 1
  fi
done
cat "$log"
exit $status
