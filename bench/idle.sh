#!/bin/sh
# Measures what the door costs while it waits for a key: CPU time and wake-ups (voluntary
# context switches) of the real binary idling at the command prompt of a local game under tmux.
# Usage: bench/idle.sh [seconds] [path to zando]   (defaults: 30 s, build/zando)
set -e
secs=${1:-30}
bin=$(readlink -f "${2:-build/zando}")
dir=$(mktemp -d)
trap 'tmux -L zbench kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$bin" "$dir/zando"
[ -f dist/ZANDO.CFG ] && cp dist/ZANDO.CFG "$dir/"
tmux -L zbench new-session -d -x 80 -y 25 "cd $dir && exec ./zando"
pid=$(tmux -L zbench list-panes -F '#{pane_pid}')
keys() { tmux -L zbench send-keys "$@"; sleep 0.5; }
sleep 1
keys 1          # ANSI colour at the display-mode menu
keys Enter      # past the title screen
keys Bench Enter  # the name, when the door asks for one
sleep 1
tmux -L zbench capture-pane -p | grep -q "Enter your move" || {
  echo "the door did not reach the command prompt:"; tmux -L zbench capture-pane -p; exit 1; }
stat_of() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
csw_of() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
hz=$(getconf CLK_TCK)
t0=$(stat_of); c0=$(csw_of)
sleep "$secs"
t1=$(stat_of); c1=$(csw_of)
awk -v t="$((t1 - t0))" -v hz="$hz" -v c="$((c1 - c0))" -v s="$secs" 'BEGIN {
  printf "idle %d s at the command prompt: %.3f s CPU, %d wake-ups (%.2f a second)\n",
         s, t / hz, c, c / s }'
