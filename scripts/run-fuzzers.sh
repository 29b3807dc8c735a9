#!/usr/bin/env bash
# Runs every libFuzzer target in BUILD_DIR/out/fuzz for SECONDS each, seeded
# from the committed media fixtures. Any crash, leak or timeout fails the run.
#
# Usage: scripts/run-fuzzers.sh [--corpus DIR] BUILD_DIR [SECONDS]
#
# Each target keeps its corpus in DIR/<target> (default BUILD_DIR/fuzz-corpus,
# or $FUZZ_CORPUS_DIR): what one run finds, the next starts from, so a long
# campaign can be run in several sittings. An input that fails a target is kept
# in BUILD_DIR/fuzz-artifacts/ to reproduce with `<target> <file>`.
set -euo pipefail

corpus_root="${FUZZ_CORPUS_DIR:-}"
if [ "${1:-}" = "--corpus" ]; then
  corpus_root="${2:?--corpus needs a directory}"
  shift 2
fi
BUILD_DIR="$(cd "${1:?build dir}" && pwd)"
SECONDS_EACH="${2:-20}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
corpus_root="${corpus_root:-$BUILD_DIR/fuzz-corpus}"
artifacts="$BUILD_DIR/fuzz-artifacts"

shopt -s nullglob
targets=("$BUILD_DIR"/out/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built in $BUILD_DIR" >&2
  exit 1
fi

mkdir -p "$corpus_root" "$artifacts"
corpus_root="$(cd "$corpus_root" && pwd)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  corpus="$corpus_root/$name"
  mkdir -p "$corpus"
  before=$(find "$corpus" -type f | wc -l)
  echo "-- $name (corpus $corpus: $before inputs)"
  # New inputs go to the first folder; the fixtures are read as seeds only.
  (cd "$logs" && "$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
      "$corpus" "$ROOT/tests/data/media" 2>"$logs/$name.log") || {
    tail -50 "$logs/$name.log" >&2
    echo "fuzz target $name failed; failing input in $artifacts/" >&2
    exit 1
  }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log")
  after=$(find "$corpus" -type f | wc -l)
  echo "   ${runs:-?} runs, ${rate:-?} exec/s, corpus $before -> $after inputs"
done
echo "fuzzing: ${#targets[@]} targets ran clean"
