#!/usr/bin/env bash
# Runs every fuzz target of a TAVO_FUZZ build for a bounded time:
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]
# Each target starts from its seed corpus (made by seeds.sh from examples/ and
# the board-side programs) and keeps what it finds in BUILD_DIR/fuzz-corpus/;
# a crash, a failed check or a hang leaves its input in BUILD_DIR/fuzz-findings/
# and makes the run fail. Reproduce with: BUILD_DIR/fuzz/NAME_fuzz FILE
set -u
build=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
bash "$here/seeds.sh" "$build" "$build/fuzz-seeds" || exit 1
mkdir -p "$build/fuzz-findings"
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target" _fuzz)
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "== $name: $seconds s"
  # A second per input at most: the emulator's cycle limit and the editor's
  # key stream are far below it, so a slower input is a hang.
  if ! (cd "$build/fuzz-findings" &&
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -max_len=65536 \
          -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$name-" \
          "$corpus" "$build/fuzz-seeds/$name" 2>"$build/fuzz-findings/$name.log"); then
    echo "$name: FAILED, see $build/fuzz-findings/$name.log"
    tail -n 30 "$build/fuzz-findings/$name.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/fuzz-findings/$name.log" | tail -n 2
  fi
done
exit $status
