#!/bin/sh
# Installs what building, testing and fuzzing the door needs on a Debian machine, when it is
# missing. Uses sudo when not run as root.
set -e
pkgs="cmake g++ ninja-build pkg-config libncurses-dev libgtest-dev libgmock-dev libvterm-dev tmux socat strace clang libclang-rt-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
