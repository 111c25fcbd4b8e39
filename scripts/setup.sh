#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are not installed yet, and the npm
# packages of the widget runtime page when they are missing or older than package-lock.json.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

install_npm_packages() {
  cd "$here/.."
  if [[ -d node_modules && ! package-lock.json -nt node_modules ]]; then
    return
  fi
  command -v npm >/dev/null || { echo "The widget runtime page needs node and npm (the machine's own)." >&2; exit 1; }
  echo "Installing the runtime page's npm packages"
  npm ci --no-audit --no-fund
  touch node_modules
}
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$here/debian-packages.txt"
if [[ ${#missing[@]} -eq 0 ]]; then
  install_npm_packages
  exit 0
fi

echo "Installing Debian packages: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
install_npm_packages
