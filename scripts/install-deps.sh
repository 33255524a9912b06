#!/bin/sh
# Installs what a step needs on a Debian machine, when it is missing. Uses sudo when not run as
# root. Each step includes the ones before it:
#   build  building and installing the door: compiler, cmake, ninja, pkg-config, ncurses (its
#          static libraries come with libncurses-dev; libstdc++'s and libc's with g++)
#   test   `make test`: GoogleTest/GoogleMock, libvterm, and the tools the end-to-end tests
#          drive the door with (tmux, socat, strace)
#   fuzz   the fuzz run (fuzz/run.sh): clang and its fuzzer runtime
#   bench  bench/run.sh: python3, valgrind and the test tools
#
#   sh scripts/install-deps.sh [build|test|fuzz|bench]     (build unless told)
set -e
build="cmake g++ ninja-build pkg-config libncurses-dev"
test="$build libgtest-dev libgmock-dev libvterm-dev tmux socat strace"
case "${1:-build}" in
  build) pkgs=$build ;;
  test) pkgs=$test ;;
  fuzz) pkgs="$build clang libclang-rt-dev" ;;
  bench) pkgs="$build python3 valgrind strace tmux socat" ;;
  *)
    echo "usage: $0 [build|test|fuzz|bench]" >&2
    exit 2
    ;;
esac
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
