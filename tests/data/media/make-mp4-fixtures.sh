#!/usr/bin/env bash
# Makes the small MPEG-4 audio files (.m4a, .m4b) the reader tests use, with
# ffmpeg's own AAC-LC and ALAC encoders, and HE-AAC ones made from AAC-LC by
# signal-he-aac.py (Debian has no HE-AAC encoder). The outputs are committed;
# run this again only to change them, then update the figures the tests expect.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

exact=(-fflags +bitexact -flags +bitexact)

# Source tones: a sine, with the length, rate, channels and sample size of
# each file below.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/s44-2-16.wav" synth 0.5 sine 440 vol 0.5
sox -D -n -r 48000 -c 1 -b 16 "$tmp/s48-1-16.wav" synth 0.25 sine 440 vol 0.5
sox -D -n -r 96000 -c 6 -b 16 "$tmp/s96-6-16.wav" synth 0.1 sine 440 vol 0.5
sox -D -n -r 44100 -c 2 -b 16 "$tmp/s44-2-16b.wav" synth 0.2 sine 440 vol 0.5
sox -D -n -r 96000 -c 6 -b 24 "$tmp/s96-6-24.wav" synth 0.03 sine 440 vol 0.5
sox -D -n -r 48000 -c 1 -b 16 "$tmp/s48-1-16b.wav" synth 0.1 sine 440 vol 0.5
sox -D -n -r 22050 -c 2 -b 16 "$tmp/s22-2-16.wav" synth 0.3 sine 440 vol 0.5
sox -D -n -r 24000 -c 1 -b 16 "$tmp/s24-1-16.wav" synth 0.2 sine 440 vol 0.5
ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 "$tmp/cover.png"

# AAC-LC, stereo 44.1 kHz, every tag the reader takes; the movie box after
# the media data (ffmpeg's default layout).
ffmpeg -v error -y -i "$tmp/s44-2-16.wav" -c:a aac -b:a 96k \
  -metadata title="MP4 Tone" -metadata artist="Tone Maker" -metadata album="Test Sounds" \
  -metadata date=2021 -metadata genre=Jazz -metadata track=4/9 -metadata comment="an aac tone" \
  "${exact[@]}" aac-lc-stereo-44k-tags.m4a

# AAC-LC, mono 48 kHz, laid out to stream (movie box first), no tags.
ffmpeg -v error -y -i "$tmp/s48-1-16.wav" -c:a aac -b:a 48k -movflags +faststart \
  "${exact[@]}" aac-lc-mono-48k-faststart.m4a

# AAC-LC, 5.1 at 96 kHz: the rate only the AudioSpecificConfig can hold.
ffmpeg -v error -y -i "$tmp/s96-6-16.wav" -c:a aac "${exact[@]}" aac-lc-51-96k.m4a

# ALAC 16-bit stereo 44.1 kHz with a cover picture and a title, movie box
# first, named as an audio book.
ffmpeg -v error -y -i "$tmp/s44-2-16b.wav" -i "$tmp/cover.png" -map 0 -map 1 -c:a alac \
  -c:v copy -disposition:v attached_pic -metadata title="Book Tone" -movflags +faststart \
  "${exact[@]}" alac-16-stereo-44k-cover.m4b

# ALAC 24-bit 5.1 at 96 kHz.
ffmpeg -v error -y -i "$tmp/s96-6-24.wav" -c:a alac -sample_fmt s32p "${exact[@]}" \
  alac-24-51-96k.m4a

# ALAC 16-bit mono 48 kHz.
ffmpeg -v error -y -i "$tmp/s48-1-16b.wav" -c:a alac "${exact[@]}" alac-16-mono-48k.m4a

# HE-AAC, stereo 44.1 kHz: an AAC-LC core at 22050 Hz, SBR signalled by object
# type 5, the media's times at the core's rate.
ffmpeg -v error -y -i "$tmp/s22-2-16.wav" -c:a aac -b:a 48k "${exact[@]}" "$tmp/he.m4a"
python3 signal-he-aac.py --signalling explicit --timescale core "$tmp/he.m4a" \
  he-aac-stereo-44k.m4a

# HE-AAC v2, 48 kHz: a mono AAC-LC core at 24000 Hz, SBR and parametric stereo
# signalled by the extensions after a plain AAC-LC config, the media's times at
# the output rate, movie box first.
ffmpeg -v error -y -i "$tmp/s24-1-16.wav" -c:a aac -b:a 32k -movflags +faststart \
  "${exact[@]}" "$tmp/he-ps.m4a"
python3 signal-he-aac.py --signalling backward --ps --timescale output "$tmp/he-ps.m4a" \
  he-aac-v2-48k-faststart.m4a
