#!/usr/bin/env bash
# Describing many files, our readers against TagLib, in process and as whole
# processes (cadenzo-info against taglib_info), measured in the same run:
#
#   bench/bench-describe.sh [OUT_DIR]
#
# OUT_DIR is the build's output folder holding bench/bench_describe (default:
# build/out of this checkout). Environment:
#   COPIES   copies of each file in a corpus (default 500)
#   ROUNDS   timed rounds, medians count (default 7)
#
# Corpora:
#   mixed    ten test fixtures of the MPEG, Ogg Vorbis, WAV and WMA readers
#            (large ID3v2 tags with cover art among them): target 4 in
#            process, 4.5 as a process
#   flac, opus, m4a (AAC and ALAC)   a few files of each made here by flac,
#            opusenc and ffmpeg from a tone, each with the usual tags and a
#            cover picture of about 100 KB: target 4 both ways
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out_dir="$(cd "${1:-$here/../build/out}" && pwd)"
copies="${COPIES:-500}"
rounds="${ROUNDS:-7}"
bench="$out_dir/bench/bench_describe"
if [ ! -x "$bench" ]; then
  echo "$bench is missing: build the bench_describe target first" >&2
  exit 1
fi
for tool in sox flac opusenc ffmpeg convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-bench-describe-XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- the newer formats' files -------------------------------------------------
mkdir -p "$work/flac" "$work/opus" "$work/m4a"
convert -size 600x600 plasma:fractal -quality 92 "$work/cover.jpg"
tags=(title "A Title Long Enough To Be Real" artist "Some Artist" album "Some Album"
  date 2024 genre Rock track 7 comment "A comment")
for seconds in 3 30; do
  sox -n -r 44100 -c 2 -b 16 "$work/tone$seconds.wav" synth "$seconds" sine 440 vol 0.5
  flac_tags=() opus_tags=() mp4_tags=()
  for ((i = 0; i < ${#tags[@]}; i += 2)); do
    key=${tags[i]} value=${tags[i + 1]}
    flac_tags+=(-T "${key^^}=$value")
    mp4_tags+=(-metadata "$key=$value")
    case $key in
      title | artist | album | date | genre) opus_tags+=("--$key" "$value") ;;
      track) opus_tags+=(--comment "TRACKNUMBER=$value") ;;
      comment) opus_tags+=(--comment "COMMENT=$value") ;;
    esac
  done
  flac --silent --force "${flac_tags[@]}" --picture="$work/cover.jpg" \
    -o "$work/flac/$seconds.flac" "$work/tone$seconds.wav"
  opusenc --quiet "${opus_tags[@]}" --picture "$work/cover.jpg" \
    "$work/tone$seconds.wav" "$work/opus/$seconds.opus"
  for codec in aac alac; do
    ffmpeg -nostdin -v error -y -i "$work/tone$seconds.wav" -i "$work/cover.jpg" \
      -map 0:a -map 1:v -c:a "$codec" -c:v copy -disposition:v attached_pic \
      "${mp4_tags[@]}" "$work/m4a/$codec$seconds.m4a"
  done
  rm "$work/tone$seconds.wav"
done

# ---- the mixed corpus ---------------------------------------------------------
# A fixed set of the readers' fixtures, so that a fixture added for a test does
# not change what the figures are compared with from one run to the next.
mkdir -p "$work/mixed"
for name in cbr128-tags.mp3 gbk-id3v1.mp3 mpeg2-mono.mp3 not-audio.mp3 vbr-xing.mp3 \
  ogg-tags.ogg utf8-title.ogg pcm16-stereo-48k.wav pcm8-mono-8k.wav wmav2-tags.wma; do
  cp "$here/../tests/data/media/$name" "$work/mixed/"
done

# ---- the runs -----------------------------------------------------------------
echo "== mixed: the readers' fixtures (.mp3, .ogg, .wav, .wma)"
"$bench" "$work/mixed" "$copies" "$rounds" .mp3,.ogg,.wav,.wma 4 4.5
for format in flac opus m4a; do
  echo
  echo "== $format"
  "$bench" "$work/$format" "$copies" "$rounds" ".$format" 4 4
done
