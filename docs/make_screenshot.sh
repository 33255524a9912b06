#!/bin/sh
# Draws docs/game-screen.png: the game screen as a caller sees it in the middle of a deal. The
# real door runs on a pty (through socat) with a DOOR.SYS in a scratch node directory, a caller
# picks ANSI colour, bets, deals and marks two cards to hold, and every byte the caller received
# is rendered by ansilove (Debian: apt-get install ansilove socat). The cards are dealt at random,
# so each run draws another hand.
#
# Usage: docs/make_screenshot.sh [path/to/zando] [output.png]
#        (defaults: build/zando and docs/game-screen.png)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
door=${1:-$here/../build/zando}
out=${2:-$here/game-screen.png}

for tool in socat ansilove; do
  command -v "$tool" >/dev/null || { echo "$tool is needed: apt-get install $tool" >&2; exit 1; }
done
[ -x "$door" ] || { echo "no door program at $door (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/door" "$work/node1"
cp "$door" "$work/door/zando"

# DOOR.SYS as Synchronet writes it for a remote caller: 52 lines, the name on line 10, 60 minutes
# on line 19, a 25-line screen on line 21.
{
  printf 'COM1:\n38400\n8\n1\n38400\nY\nY\nY\nY\nJOHN DOE\nANYTOWN\n555\n555\n\n50\n12\n'
  printf '03/13/93\n3600\n60\nGR\n25\nY\n\n1\n12/31/99\n'
  i=26
  while [ "$i" -le 52 ]; do printf '\n'; i=$((i + 1)); done
} > "$work/node1/DOOR.SYS"

# The caller's keys, with pauses for the door to answer: "1" ANSI colour, a key past the title
# screen, "B" and a bet of 25, "D" to deal, "1" and "3" to hold the first and third cards.
# When the keys run out socat hangs up, which ends the door.
keys() {
  sleep 2; printf '1'
  sleep 1; printf '\r'
  sleep 1; printf 'b'
  sleep 1; printf '25\r'
  sleep 1; printf 'd'
  sleep 2; printf '1'
  sleep 1; printf '3'
  sleep 2
}

(cd "$work/door" && keys | socat -t 2 - EXEC:"./zando /S$work/node1/",pty,setsid,ctty,raw,echo=0) \
  > "$work/caller.ans"

ansilove -q -t ans -o "$out" "$work/caller.ans" >/dev/null
echo "wrote $out"
