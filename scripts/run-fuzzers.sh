#!/usr/bin/env bash
# Runs every libFuzzer target in BUILD_DIR/out/fuzz for SECONDS each, seeded
# from the committed media fixtures. Any crash, leak or timeout fails the run.
set -euo pipefail
BUILD_DIR="$(cd "${1:?build dir}" && pwd)"
SECONDS_EACH="${2:-20}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

shopt -s nullglob
targets=("$BUILD_DIR"/out/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built in $BUILD_DIR" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  corpus="$work/$name"
  mkdir -p "$corpus"
  cp "$ROOT"/tests/data/media/* "$corpus"/ 2>/dev/null || true
  echo "-- $name"
  (cd "$work" && "$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=0 "$corpus" 2>"$work/$name.log") || {
    tail -50 "$work/$name.log" >&2
    echo "fuzz target $name failed" >&2
    exit 1
  }
  grep -E '^(#[0-9]+\s+DONE|Done [0-9]+ runs)' "$work/$name.log" || tail -1 "$work/$name.log"
done
echo "fuzzing: ${#targets[@]} targets ran clean"
