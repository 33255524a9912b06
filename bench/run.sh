#!/bin/sh
# Every benchmark of the real door, one after another, with the machine they ran on:
#   - the door beside a null C door (null_door.c) in the same run: fork to first byte over a pty
#     and a socket, CPU to the first screen, memory, instructions of a whole call, as ratios, and
#     key to the whole answer over a real TCP connection beside the null door's echo
#     (versus_null.py); and the size of the program `cmake --install` lays out;
#   - the caller's line over a pty and a socket: start-up to first byte, keystroke to response
#     (median and 99th percentile), the door's CPU per key, write calls and bytes per screen,
#     hang-up to exit (line.py);
#   - instructions executed at start-up, per key and per deal, counted by callgrind, which the
#     machine's load does not change (instructions.py);
#   - peak memory of a whole call, local and remote (memory.py);
#   - 50 nodes on one game directory saving at the same moment, and the check that players.dat
#     lost nothing (nodes.py); then the deal run: 50, 200 and 500 nodes each playing a day's
#     deals at once, deals counted from the callers' screens (nodes.py --deals);
#   - idle CPU and wake-ups over a window of the given length at the command prompt: local play,
#     and a remote call with and without the operator's console (idle.sh, idle_remote.sh; the
#     three run side by side, as they only wait).
# Each figure is the median of several runs, shown with the lowest and highest run.
# Given a second binary (an older build), the benchmarks with targets (TCP answers beside the
# null door, instructions per deal, the deal run) then run on the older binary and this one
# turn about, so that both meet the same load.
# Usage: bench/run.sh [runs] [path to zando] [idle seconds] [path to an older zando]
#        (defaults: 5 runs, build/zando, 60 s, none)
# Needs a C compiler, python3, strace, tmux, socat and valgrind (sh scripts/install-deps.sh bench).
set -e
runs=${1:-5}
bin=$(readlink -f "${2:-build/zando}")
secs=${3:-60}
old=${4:+$(readlink -f "$4")}
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$bin" ] || { echo "no door binary at $bin (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "no older door binary at $4" >&2; exit 1; }
for tool in python3 strace tmux socat valgrind "${CC:-cc}"; do
  command -v "$tool" >/dev/null || { echo "$tool is needed: sh scripts/install-deps.sh bench" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One copy for every benchmark, so a rebuild meanwhile changes nothing.
cp "$bin" "$work/zando"
[ -z "$old" ] || cp "$old" "$work/zando.old"
cd "$here/.."

load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
section() { echo; echo "=== $1 ($(load))"; }

echo "Zando Door benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "binary:   $bin ($(stat -c %s "$bin") bytes)"
cache=$(dirname "$bin")/CMakeCache.txt
if [ -f "$cache" ]; then
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
  echo "build:    $type, $("${cxx:-c++}" --version | head -1)"
fi
if git rev-parse --short HEAD >/dev/null 2>&1; then
  echo "source:   commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src 2>/dev/null || echo ' (src/ changed since)')"
fi
echo "machine:  $(nproc) CPUs, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
echo "memory:   $(free -h | awk '/^Mem:/ {print $2 " total, " $7 " available"}')"
echo "kernel:   $(uname -sr); data files on $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 {print $2}') (${TMPDIR:-/tmp})"
echo "$(load); runs per figure: $runs"

section "beside a null C door"
python3 "$here/versus_null.py" "$work/zando" 20 "$runs"

section "installed program"
# As `cmake --install` lays it out from the binary's build directory; else the binary stripped.
if [ -f "$cache" ] && cmake --install "$(dirname "$bin")" --prefix "$work/door" >/dev/null 2>&1; then
  installed=$work/door/zando how="cmake --install"
else
  strip -o "$work/zando.stripped" "$bin" && installed=$work/zando.stripped how="strip"
fi
size=$(stat -c %s "$installed")
kind=$(command -v file >/dev/null && file -b "$installed" | sed 's/, BuildID[^,]*//')
echo "installed program ($how): $size bytes${kind:+, $kind}"
awk -v s="$size" 'BEGIN { printf "target: installed program at most 3 MB (3,145,728 bytes): %s\n",
                          (s <= 3145728) ? "met" : "NOT MET" }'

section "caller's line"
python3 "$here/line.py" "$work/zando" 1000 "$runs"

section "instructions"
python3 "$here/instructions.py" "$work/zando" 100

section "peak memory"
python3 "$here/memory.py" "$work/zando" "$runs"

section "50 nodes saving at once"
nodes_rc=0
python3 "$here/nodes.py" "$work/zando" "$runs" 50 || nodes_rc=$?

section "deal run: 50, 200 and 500 nodes playing a day's deals at once"
python3 "$here/nodes.py" "$work/zando" 1 --deals=50,200,500 || nodes_rc=$?

section "idle, $secs s at the command prompt (local, remote with console, remote headless side by side)"
sh "$here/idle.sh" "$secs" "$work/zando" "$runs" > "$work/idle-local" 2>&1 &
p1=$!
sh "$here/idle_remote.sh" "$secs" "$work/zando" "$runs" console > "$work/idle-console" 2>&1 &
p2=$!
sh "$here/idle_remote.sh" "$secs" "$work/zando" "$runs" headless > "$work/idle-headless" 2>&1 &
p3=$!
idle_rc=0
wait $p1 || idle_rc=1
wait $p2 || idle_rc=1
wait $p3 || idle_rc=1
cat "$work/idle-local" "$work/idle-console" "$work/idle-headless"
# The target: under 0.01 s of CPU in 60 s (scaled to the window) and a few wake-ups a second.
echo
grep -h 'median:' "$work/idle-local" "$work/idle-console" "$work/idle-headless" |
  awk -v s="$secs" '{
    cpu = $(NF - 8) + 0; rate = substr($(NF - 2), 2) + 0; label = ($1 == "median:") ? "local" : $1
    ok = (cpu < 0.01 * s / 60 && rate <= 3) ? "met" : "NOT MET"
    printf "idle target (under %.3f s CPU, at most 3 wake-ups a second), %-8s %.6f s, %.2f/s: %s\n",
           0.01 * s / 60, label, cpu, rate, ok }'

if [ -n "$old" ]; then
  echo "older binary: $old ($(stat -c %s "$old") bytes)"
  for r in $(seq "$runs"); do
    for which in old new; do
      b=$work/zando; [ "$which" = old ] && b=$work/zando.old
      section "beside the older binary, run $r: the $which binary, TCP answers beside the null door"
      python3 "$here/versus_null.py" "$b" --tcp-only
      section "beside the older binary, run $r: the $which binary, instructions"
      python3 "$here/instructions.py" "$b" 100
      section "beside the older binary, run $r: the $which binary, deal run"
      python3 "$here/nodes.py" "$b" 1 --deals=50,200,500 || true
    done
  done
fi

echo
load
[ "$nodes_rc" -eq 0 ] && [ "$idle_rc" -eq 0 ]
