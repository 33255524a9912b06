#!/bin/sh
# Measures what the door costs while it waits for a key in local play: CPU time and wake-ups
# (voluntary context switches) of the real binary idling at the command prompt of a local game
# under tmux. Each run starts a fresh door; the figures of every run and their medians are shown.
# Usage: bench/idle.sh [seconds] [path to zando] [runs]   (defaults: 60 s, build/zando, 5 runs)
# CPU comes from utime+stime in /proc/PID/stat (clock-tick resolution) and, to the nanosecond,
# from /proc/PID/schedstat.
set -e
secs=${1:-60}
bin=$(readlink -f "${2:-build/zando}")
runs=${3:-5}
[ -x "$bin" ] || { echo "no door binary at $bin" >&2; exit 1; }
server=zbench-local-$$
work=$(mktemp -d)
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)
# One copy for all runs, so a rebuild meanwhile changes nothing.
cp "$bin" "$work/zando"

stat_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sched_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
# Preemptions: a door that never blocks shows no wake-ups but many of these.
preempted() { awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

one_run() {
  dir="$work/run$1"
  mkdir -p "$dir"
  cp "$work/zando" "$dir/zando"
  [ -f dist/ZANDO.CFG ] && cp dist/ZANDO.CFG "$dir/"
  tmux -L "$server" kill-server 2>/dev/null || true
  tmux -L "$server" new-session -d -x 80 -y 25 "cd '$dir' && exec ./zando"
  pid=$(tmux -L "$server" list-panes -F '#{pane_pid}')
  keys() { tmux -L "$server" send-keys "$@"; sleep 0.5; }
  sleep 1
  keys 1            # ANSI colour at the display-mode menu
  keys Enter        # past the title screen
  keys Bench Enter  # the name the door asks for
  sleep 1
  tmux -L "$server" capture-pane -p | grep -q "Enter your move" || {
    echo "the door did not reach the command prompt:" >&2
    tmux -L "$server" capture-pane -p >&2
    exit 1
  }
  t0=$(stat_ticks "$pid"); n0=$(sched_ns "$pid")
  c0=$(wakeups "$pid"); p0=$(preempted "$pid")
  sleep "$secs"
  t1=$(stat_ticks "$pid"); n1=$(sched_ns "$pid")
  c1=$(wakeups "$pid"); p1=$(preempted "$pid")
  tmux -L "$server" kill-server
  awk -v r="$1" -v t="$((t1 - t0))" -v hz="$hz" -v n="$((n1 - n0))" -v c="$((c1 - c0))" \
      -v p="$((p1 - p0))" -v s="$secs" 'BEGIN {
    printf "run %d: %.3f s CPU (stat), %.6f s CPU (schedstat), " \
           "%d wake-ups (%.2f a second), %d preempted\n",
           r, t / hz, n / 1e9, c, c / s, p }' | tee -a "$work/results"
}

echo "local play, idle $secs s at the command prompt, $runs runs of $bin"
i=1
while [ "$i" -le "$runs" ]; do
  one_run "$i"
  i=$((i + 1))
done
stat_med=$(awk '{print $3}' "$work/results" | median)
sched_med=$(awk '{print $7}' "$work/results" | median)
wake_med=$(awk '{print $11}' "$work/results" | median)
awk -v a="$stat_med" -v b="$sched_med" -v c="$wake_med" -v s="$secs" 'BEGIN {
  printf "median: %.3f s CPU (stat), %.6f s CPU (schedstat), %d wake-ups (%.2f a second)\n",
         a, b, c, c / s }'
