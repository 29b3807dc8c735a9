#!/usr/bin/env bash
# Makes the small encoded files the engine's decoding tests play, with Debian's
# encoders. Every file holds a sine of known frequency and level (half of full
# scale) and a known length, so a test can check what the decoder gives back.
# The outputs are committed; run this again only to change them, then update
# the figures in tests/engine/EngineFixtures.h.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Source tones, 1.5 s, half of full scale, no dither so the runs repeat.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/s440.wav" synth 1.5 sine 440 vol 0.5
sox -D -n -r 44100 -c 2 -b 16 "$tmp/s1k.wav" synth 1.5 sine 1000 vol 0.5
sox -D -n -r 22050 -c 1 -b 16 "$tmp/m1k-22.wav" synth 1.5 sine 1000 vol 0.5
sox -D -n -r 11025 -c 1 -b 16 "$tmp/m440-11.wav" synth 1.5 sine 440 vol 0.5

# MPEG 1 Layer III, constant and variable bit rate; the encoder's tag carries
# the delay and padding a gapless length depends on.
lame --quiet -b 128 --noreplaygain "$tmp/s440.wav" sine440-cbr128.mp3
lame --quiet -V 5 --noreplaygain "$tmp/s1k.wav" sine1k-vbr.mp3
# MPEG 2 (22050 Hz) and MPEG 2.5 (11025 Hz) Layer III, mono, at bit rates
# whose frames are large enough to hold the encoder's tag.
lame --quiet -b 64 -m m --noreplaygain "$tmp/m1k-22.wav" sine1k-mpeg2.mp3
lame --quiet -b 32 -m m --noreplaygain "$tmp/m440-11.wav" sine440-mpeg25.mp3
# MPEG 1 Layer II: no encoder's tag, so its length is a whole number of frames.
ffmpeg -v error -y -i "$tmp/s1k.wav" -c:a mp2 -b:a 128k -fflags +bitexact \
  -flags +bitexact -map_metadata -1 sine1k-layer2.mp2

# Ogg Vorbis.
oggenc --quiet --serial 1 -q 2 -t "Engine Tone" -o sine440.ogg "$tmp/s440.wav"
oggenc --quiet --serial 2 -q 0 -o sine1k-mono22.ogg "$tmp/m1k-22.wav"

# WMA version 2 and version 1.
ffmpeg -v error -y -i "$tmp/s440.wav" -c:a wmav2 -b:a 64k -fflags +bitexact \
  -flags +bitexact -map_metadata -1 sine440-wmav2.wma
ffmpeg -v error -y -i "$tmp/s1k.wav" -c:a wmav1 -b:a 64k -fflags +bitexact \
  -flags +bitexact -map_metadata -1 sine1k-wmav1.wma

# MPEG-4 audio: AAC-LC (the encoder's priming and padding trimmed by the edit
# list) and ALAC, with the index after the data as ffmpeg writes it.
ffmpeg -v error -y -i "$tmp/s440.wav" -c:a aac -b:a 64k -fflags +bitexact \
  -flags +bitexact -map_metadata -1 sine440-aac.m4a
ffmpeg -v error -y -i "$tmp/m1k-22.wav" -c:a alac -fflags +bitexact \
  -flags +bitexact -map_metadata -1 sine1k-mono22-alac.m4a
