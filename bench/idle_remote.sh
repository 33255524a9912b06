#!/bin/sh
# Measures what the door costs while a remote caller keeps it waiting for a key: CPU time and
# wake-ups (voluntary context switches) of the real binary idling at the command prompt of a
# remote call. The caller is on a socket (socat stands in for the BBS's relay); the operator's
# console is a tmux pane ("console") or there is none at all ("headless"). Each run starts a
# fresh door; the figures of every run and their medians are shown.
# Usage: bench/idle_remote.sh [seconds] [path to zando] [runs] [console|headless|both]
#        (defaults: 60 s, build/zando, 5 runs, both)
# A silent caller hears a bell one minute after the wait began and is ended a minute later, so
# a window of 60 s holds the bell; windows longer than 115 s are refused.
# CPU comes from utime+stime in /proc/PID/stat (clock-tick resolution) and, to the nanosecond,
# from /proc/PID/schedstat.
set -e
secs=${1:-60}
bin=$(readlink -f "${2:-build/zando}")
runs=${3:-5}
modes=${4:-both}
[ "$modes" = both ] && modes="console headless"
[ -x "$bin" ] || { echo "no door binary at $bin" >&2; exit 1; }
command -v socat >/dev/null || { echo "socat is needed to play the caller" >&2; exit 1; }
[ "$secs" -le 115 ] || { echo "a silent caller is ended after two minutes: use at most 115 s" >&2; exit 1; }
server=zbench-remote-$$
work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  pids=""
  tmux -L "$server" kill-server 2>/dev/null || true
}
trap 'cleanup; rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)
# One copy for all runs, so a rebuild meanwhile changes nothing.
cp "$bin" "$work/zando"

stat_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sched_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
# Preemptions: a door that never blocks shows no wake-ups but many of these.
preempted() { awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Waits up to 10 s for the caller to have received the text.
caller_saw() {
  w=0
  while [ $w -lt 100 ]; do
    grep -q "$1" "$dir/caller.log" 2>/dev/null && return 0
    sleep 0.1
    w=$((w + 1))
  done
  echo "the caller never saw \"$1\"; it got:" >&2
  cat -v "$dir/caller.log" >&2 || true
  return 1
}

one_run() {  # mode run
  dir="$work/$1-$2"
  mkdir -p "$dir"
  cp "$work/zando" "$dir/zando"
  [ -f dist/ZANDO.CFG ] && cp dist/ZANDO.CFG "$dir/"
  # DOOR32.SYS as a BBS relaying a telnet call writes it: the socket is descriptor 3.
  printf '2\r\n3\r\n38400\r\nBench BBS\r\n1\r\nBench Caller\r\nBench\r\n100\r\n60\r\n1\r\n1\r\n' \
    > "$dir/DOOR32.SYS"
  # The caller: what the door sends goes to caller.log, keys are written into keys.fifo (held
  # open by a sleeper so the caller never reads an end of file between keys).
  mkfifo "$dir/keys.fifo"
  sleep 100000 9<>"$dir/keys.fifo" &
  pids="$pids $!"
  socat UNIX-LISTEN:"$dir/caller.sock" PIPE:"$dir/keys.fifo"!!CREATE:"$dir/caller.log" &
  pids="$pids $!"
  w=0
  while [ ! -S "$dir/caller.sock" ] && [ $w -lt 50 ]; do sleep 0.1; w=$((w + 1)); done
  door="socat UNIX-CONNECT:$dir/caller.sock EXEC:\"./zando --door32\",nofork,fdin=3,fdout=3"
  if [ "$1" = console ]; then
    tmux -L "$server" new-session -d -x 80 -y 25 "cd '$dir' && exec $door"
    pid=$(tmux -L "$server" list-panes -F '#{pane_pid}')
  else
    # No controlling terminal at all: the door runs headless.
    (cd "$dir" && exec setsid sh -c "echo \$\$ > door.pid; exec $door" </dev/null >/dev/null 2>&1) &
    w=0
    while [ ! -s "$dir/door.pid" ] && [ $w -lt 50 ]; do sleep 0.1; w=$((w + 1)); done
    pid=$(cat "$dir/door.pid")
    pids="$pids $pid"
  fi
  caller_saw "pick a display mode"
  printf 1 > "$dir/keys.fifo"         # ANSI colour
  caller_saw "any other key to begin"
  printf '\r' > "$dir/keys.fifo"      # past the title screen
  caller_saw "Enter your move"
  sleep 1
  t0=$(stat_ticks "$pid"); n0=$(sched_ns "$pid")
  c0=$(wakeups "$pid"); p0=$(preempted "$pid")
  sleep "$secs"
  t1=$(stat_ticks "$pid"); n1=$(sched_ns "$pid")
  c1=$(wakeups "$pid"); p1=$(preempted "$pid")
  cleanup
  awk -v m="$1" -v r="$2" -v t="$((t1 - t0))" -v hz="$hz" -v n="$((n1 - n0))" \
      -v c="$((c1 - c0))" -v p="$((p1 - p0))" -v s="$secs" 'BEGIN {
    printf "%s run %d: %.3f s CPU (stat), %.6f s CPU (schedstat), " \
           "%d wake-ups (%.2f a second), %d preempted\n",
           m, r, t / hz, n / 1e9, c, c / s, p }' | tee -a "$work/results-$1"
}

for mode in $modes; do
  case $mode in console | headless) ;; *) echo "unknown mode $mode" >&2; exit 1 ;; esac
  echo "remote call ($mode), idle $secs s at the command prompt, $runs runs of $bin"
  run=1
  while [ "$run" -le "$runs" ]; do
    one_run "$mode" "$run"
    run=$((run + 1))
  done
  stat_med=$(awk '{print $4}' "$work/results-$mode" | median)
  sched_med=$(awk '{print $8}' "$work/results-$mode" | median)
  wake_med=$(awk '{print $12}' "$work/results-$mode" | median)
  awk -v m="$mode" -v a="$stat_med" -v b="$sched_med" -v c="$wake_med" -v s="$secs" 'BEGIN {
    printf "%s median: %.3f s CPU (stat), %.6f s CPU (schedstat), %d wake-ups (%.2f a second)\n",
           m, a, b, c, c / s }'
done
