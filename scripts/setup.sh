#!/usr/bin/env bash
# Installs the Debian packages that building and testing Natterby need,
# skipping those already present.
set -euo pipefail

packages=(build-essential cmake pkg-config libncurses-dev libvterm-dev
          libtelnet-dev zlib1g-dev libssl-dev libgtest-dev libgmock-dev clang-format faketime libfaketime
          socat telnet picocom tmux man-db systemd python3 ngircd openssl
          clang-19 libfuzzer-19-dev libclang-rt-19-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
