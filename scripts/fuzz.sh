#!/usr/bin/env bash
# Runs one fuzz campaign: scripts/fuzz.sh TARGET SECONDS [libFuzzer options]
# TARGET is probe, engine, ini or player. Builds the fuzz preset (clang with
# AddressSanitizer and UndefinedBehaviorSanitizer), generates the seed corpus
# from the test generator on first use (build/fuzz/seeds, never committed),
# keeps the growing corpus in build/fuzz/corpus/TARGET and writes crashes,
# time-outs (60 s: a loaded machine makes short limits fire for nothing) and
# memory blow-ups to build/fuzz/findings/TARGET. Runs at the
# lowest priority so other work on the machine goes first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 probe|engine|ini|player SECONDS [libFuzzer options]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
case $target in
  probe|engine|player) seeds=media ;;
  ini) seeds=ini ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
build=build/fuzz
cmake --preset fuzz >/dev/null
nice -n 19 cmake --build --preset fuzz -j2 --target "fuzz_$target" fuzz_seeds
if [ ! -d $build/seeds/$seeds ]; then
  (cd $build/bin && ASAN_OPTIONS=detect_leaks=0 ./fuzz_seeds "$PWD/../seeds")
fi
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
# The regression corpus seeds the campaign too, so new findings start from old ones.
exec nice -n 19 env ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" "$build/bin/fuzz_$target" \
  -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -max_len=262144 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$corpus" "$build/seeds/$seeds" fuzz/regressions/"fuzz_$target"
