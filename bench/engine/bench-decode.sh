#!/usr/bin/env bash
# Decode-only throughput of the engine against other decoders on the same
# files, made in the same run because these machines are noisy.
#
#   bench/engine/bench-decode.sh [OUT_DIR]
#
# OUT_DIR is the build's output folder holding bench_decode and Codex/
# (default: build/out of this checkout). Environment:
#   MINUTES  length of the long files (default 30)
#   ROUNDS   timed runs per tool and file; the fastest counts (default 3)
#   KEEP     set to keep the generated files (their folder is printed)
#   FORMATS  the formats to run, separated by spaces (default: all)
#
# Files: a synthetic stereo signal (tone sweeps over pink noise, so encoders
# have something to work on) encoded as MP3 CBR 320 and VBR -V2 (lame), Ogg
# Vorbis q5 (oggenc), WMA 128k (ffmpeg's wmav2), FLAC (flac's default level),
# Opus 128k (opusenc), AAC-LC 192k and ALAC (ffmpeg's encoders), each at
# MINUTES minutes and at one second. A tool's CPU time (user + system of its
# process) on the one-second file is its start-up cost and is subtracted from
# its time on the long file. The ratio is the engine's net time over the
# fastest peer's for that format; the target is at most 1.15 for the MPEG,
# Vorbis and WMA files, and at most 1.0 (no slower than the fastest
# reference decoder) for FLAC, Opus, AAC and ALAC.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out_dir="${1:-$here/../../build/out}"
minutes="${MINUTES:-30}"
rounds="${ROUNDS:-3}"
readonly TARGET_RATIO=1.15
readonly NEW_FORMAT_TARGET_RATIO=1.0

bench_decode="$out_dir/bench_decode"
if [ ! -x "$bench_decode" ] || [ ! -e "$out_dir/Codex/libbass.so" ]; then
  echo "bench_decode or Codex/libbass.so is missing in $out_dir: build them first" >&2
  exit 1
fi
for tool in sox lame oggenc ffmpeg mpg123 oggdec flac opusenc opusdec awk; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-bench-decode-XXXXXX")
if [ -n "${KEEP:-}" ]; then
  echo "files kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# ---- the files --------------------------------------------------------------
seconds=$((minutes * 60))
echo "making a ${minutes}-minute signal and its encodings in $work ..."
sox -n -r 44100 -c 2 -b 16 "$work/sweeps.wav" \
  synth 2 sine 110:7040 sine 7040:110 vol 0.4 repeat $((seconds / 2 - 1))
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth "$seconds" pinknoise vol 0.3
sox -m "$work/sweeps.wav" "$work/noise.wav" "$work/long.wav"
sox "$work/long.wav" "$work/short.wav" trim 0 1
rm "$work/sweeps.wav" "$work/noise.wav"

read -r -a formats <<<"${FORMATS:-mp3-cbr320 mp3-vbr-v2 ogg-q5 wma-128k flac opus-128k aac-192k alac}"
target_of() {
  case "$1" in
    mp3-* | ogg-* | wma-*) echo "$TARGET_RATIO" ;;
    *) echo "$NEW_FORMAT_TARGET_RATIO" ;;
  esac
}
encode() { # format input output
  case "$1" in
    mp3-cbr320) lame --quiet --cbr -b 320 "$2" "$3" ;;
    mp3-vbr-v2) lame --quiet -V 2 "$2" "$3" ;;
    ogg-q5) oggenc --quiet -q 5 -o "$3" "$2" ;;
    wma-128k) ffmpeg -nostdin -v error -y -i "$2" -c:a wmav2 -b:a 128k "$3" ;;
    flac) flac --silent --force -o "$3" "$2" ;;
    opus-128k) opusenc --quiet --bitrate 128 "$2" "$3" ;;
    aac-192k) ffmpeg -nostdin -v error -y -i "$2" -c:a aac -b:a 192k "$3" ;;
    alac) ffmpeg -nostdin -v error -y -i "$2" -c:a alac "$3" ;;
  esac
}
extension() {
  case "$1" in
    mp3-*) echo mp3 ;;
    ogg-*) echo ogg ;;
    wma-*) echo wma ;;
    flac) echo flac ;;
    opus-*) echo opus ;;
    aac-* | alac) echo m4a ;;
  esac
}
for format in "${formats[@]}"; do
  for length in long short; do
    encode "$format" "$work/$length.wav" "$work/$length-$format.$(extension "$format")" </dev/null
  done
done
rm "$work/long.wav" "$work/short.wav"

# ---- the tools --------------------------------------------------------------
# Each peer per format, as a command taking the file as its last argument.
peers() {
  case "$1" in
    mp3-*) printf '%s\n' "mpg123 -t" "ffmpeg" ;;
    ogg-*) printf '%s\n' "oggdec" "ffmpeg" ;;
    wma-*) printf '%s\n' "ffmpeg" ;;
    flac) printf '%s\n' "flac -d" "ffmpeg" ;;
    opus-*) printf '%s\n' "opusdec" "ffmpeg" ;;
    aac-* | alac) printf '%s\n' "ffmpeg" ;;
  esac
}
run_tool() { # tool file
  case "$1" in
    engine) "$bench_decode" --codex "$out_dir/Codex" --quiet "$2" ;;
    "mpg123 -t") mpg123 -q -t "$2" ;;
    oggdec) oggdec -Q -o /dev/null "$2" ;;
    "flac -d") flac --silent --decode --force -o /dev/null "$2" ;;
    opusdec) opusdec --quiet --rate 48000 "$2" /dev/null ;;
    ffmpeg) ffmpeg -nostdin -threads 1 -v error -i "$2" -f null - ;;
  esac
}

# CPU seconds (user + system) of one run of a tool, from bash's own timing of
# the child process.
cpu_once() { # tool file
  local TIMEFORMAT='%3U %3S' timing
  if ! timing=$({ time run_tool "$1" "$2" >/dev/null 2>"$work/tool.err" </dev/null; } 2>&1); then
    echo "$1 failed on $2:" >&2
    cat "$work/tool.err" >&2
    exit 1
  fi
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$timing"
}

# The fastest of $rounds runs, after one untimed run that warms the caches.
cpu_best() { # tool file
  local best= t
  cpu_once "$1" "$2" >/dev/null
  for ((round = 0; round < rounds; round++)); do
    t=$(cpu_once "$1" "$2")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
    fi
  done
  echo "$best"
}

# ---- the run ----------------------------------------------------------------
echo
echo "engine check: what bench_decode reads from each long file"
for format in "${formats[@]}"; do
  "$bench_decode" --codex "$out_dir/Codex" "$work/long-$format.$(extension "$format")"
done

echo
printf 'CPU seconds, best of %d runs; net = %d-minute file - one-second file\n' "$rounds" "$minutes"
printf '%-12s %-10s %10s %10s %10s %8s\n' format tool long start-up net ratio
summary=()
for format in "${formats[@]}"; do
  long_file="$work/long-$format.$(extension "$format")"
  short_file="$work/short-$format.$(extension "$format")"
  declare -A net=()
  tools=(engine)
  while IFS= read -r peer; do tools+=("$peer"); done < <(peers "$format")
  rows=()
  for tool in "${tools[@]}"; do
    long=$(cpu_best "$tool" "$long_file")
    short=$(cpu_best "$tool" "$short_file")
    net[$tool]=$(awk -v a="$long" -v b="$short" 'BEGIN { printf "%.3f", a - b }')
    rows+=("$tool|$long|$short|${net[$tool]}")
  done
  fastest_peer=
  for tool in "${tools[@]:1}"; do
    if [ -z "$fastest_peer" ] ||
      awk -v a="${net[$tool]}" -v b="${net[$fastest_peer]}" 'BEGIN { exit !(a < b) }'; then
      fastest_peer=$tool
    fi
  done
  for row in "${rows[@]}"; do
    IFS='|' read -r tool long short tool_net <<<"$row"
    ratio=$(awk -v a="$tool_net" -v b="${net[$fastest_peer]}" \
      'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
    printf '%-12s %-10s %10s %10s %10s %8s\n' "$format" "$tool" "$long" "$short" "$tool_net" "$ratio"
  done
  engine_ratio=$(awk -v a="${net[engine]}" -v b="${net[$fastest_peer]}" \
    'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  target=$(target_of "$format")
  verdict=$(awk -v r="$engine_ratio" -v t="$target" \
    'BEGIN { print (r != "n/a" && r + 0 <= t) ? "meets" : "misses" }')
  summary+=("$(printf '%-12s engine / %-10s = %5s  (%s the target of %s)' \
    "$format" "$fastest_peer" "$engine_ratio" "$verdict" "$target")")
  unset net
done

echo
echo "ratio per format (engine's net CPU time over the fastest peer's):"
printf '  %s\n' "${summary[@]}"
