#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz/ (every layer library carries the fuzzer's
# coverage and AddressSanitizer and UndefinedBehaviorSanitizer) and runs each target from its
# seed corpus in fuzz/corpus/<target>/ for the given seconds (20 unless told). With FUZZ_RUNS
# set, each target runs that many inputs instead.
#
# Fails when any target crashes, leaks, fails one of its checks or meets an input that takes
# longer than FUZZ_TIMEOUT seconds (10); the input that did it is left in
# build-fuzz/crashes/<target>/ and the target's output in build-fuzz/logs/<target>.log.
#
#   sh fuzz/run.sh [seconds-per-target] [target...]
set -eu
cd "$(dirname "$0")/.."

secs=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"dropfile command_line settings display players halloffame line_codec console_driver"}
# Absolute paths: the targets work in a scratch directory of their own.
root=$(pwd)
build=build-fuzz
timeout=${FUZZ_TIMEOUT:-10}

# clang and its fuzzer runtime: only the fuzz run needs them.
sh scripts/install-deps.sh fuzz
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (sh scripts/install-deps.sh fuzz installs it)" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DZANDO_FUZZ=ON -DZANDO_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_all -- -j"${FUZZ_BUILD_JOBS:-2}"

# The largest input a target is given: a whole players.dat is 13,550 bytes.
max_len() {
  case "$1" in
    players) echo 16384 ;;
    halloffame) echo 2048 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/logs"
failed=""
for t in $targets; do
  exe="$build/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "fuzz: no target $t" >&2; exit 1; }
  work="$root/$build/corpus/$t"
  seeds="$root/fuzz/corpus/$t"
  crashes="$root/$build/crashes/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$crashes" "$seeds"
  if [ -n "${FUZZ_RUNS:-}" ]; then limit="-runs=$FUZZ_RUNS"; else limit="-max_total_time=$secs"; fi
  dict=""
  [ -f "fuzz/dict/$t.dict" ] && dict="-dict=$root/fuzz/dict/$t.dict"
  # New inputs go to the working corpus in the build directory; the seeds stay as they are.
  if "$exe" $limit $dict -timeout="$timeout" -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1; then
    result="ok"
  else
    result="FAILED"
    failed="$failed $t"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  secs_used=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "fuzz_$t: ${runs:-?} inputs (${secs_used:-?}/s) $result"
  if [ "$result" = FAILED ]; then
    grep -E '^(==[0-9]+==ERROR|\*\*\*|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$log" |
      head -n 20 | sed 's/^/  /'
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz: failures in:$failed (inputs in $build/crashes/, logs in $build/logs/)" >&2
  exit 1
fi
