#!/bin/sh
# Measures the caller's line of the real binary, over a pty as standard I/O and over an
# inherited socket, as a BBS runs the door: start-up to first byte, keystroke to response
# (median and 99th percentile, and the door's CPU time per key), write calls and bytes per
# screen, hang-up to exit. The measuring itself is done by line.py beside this script.
# Usage: bench/line.sh [keys] [path to zando] [repeats]
#        (defaults: 200 keystrokes of each kind, build/zando, 1 repeat)
# Needs python3 (standard library only) and strace (sh scripts/install-deps.sh bench).
set -e
keys=${1:-200}
bin=$(readlink -f "${2:-build/zando}")
repeats=${3:-1}
[ -x "$bin" ] || { echo "no door binary at $bin (cmake --preset release && cmake --build --preset release)"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed"; exit 1; }
command -v strace >/dev/null || { echo "strace is needed: apt-get install strace"; exit 1; }
# A copy, so a rebuild meanwhile changes nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/zando"
python3 "$(dirname "$0")/line.py" "$work/zando" "$keys" "$repeats"
