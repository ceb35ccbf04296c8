#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 and runs each one for a while on its
# corpus (the seeds, plus what earlier runs found).
#
#   fuzz/run.sh [SECONDS_PER_TARGET [TARGET...]]     default: 60, every target
#
# Everything stays in build-fuzz/: the seeds, the growing corpus, the logs,
# and any crash input (build-fuzz/crashes/). Ends with status 1 when a
# target found a crash.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(expand_stream roundtrip read_archive)

build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORLUX_FUZZ=ON -DVORLUX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target make_seeds "${targets[@]}" >/dev/null

rm -rf "$build/seeds"
mkdir -p "$build/crashes" "$build/logs"
for t in expand_stream roundtrip read_archive; do mkdir -p "$build/seeds/$t" "$build/corpus/$t"; done
"$build/fuzz/make_seeds" "$build/seeds" >/dev/null

status=0
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  # A time-out of 10 s per input counts as a hang; the first directory
  # collects the new inputs, the seeds are only read.
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
       -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" \
       "$build/corpus/$t" "$build/seeds/$t" >"$log" 2>&1; then
    result="no crash"
  else
    result="CRASH (see $log and $build/crashes/)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  corpus=$(ls "$build/corpus/$t" | wc -l)
  echo "fuzz $t: ${runs:-?} executions in ${took:-?} s, corpus $corpus inputs, $result"
done
exit $status
