#!/usr/bin/env bash
# Makes the small real media files the reader tests and cadenzo-info use,
# with Debian's encoders. The outputs are committed; run this again only to
# change them, then update the figures the tests expect.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Source tones: 440 Hz, 1 s, at the rates the fixtures need.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/tone44s.wav" synth 1 sine 440 vol 0.5
sox -D -n -r 22050 -c 1 -b 16 "$tmp/tone22m.wav" synth 1 sine 440 vol 0.5

# MP3, constant 128 kbit/s, with both tags; the ID3v1 artist differs from the
# ID3v2 one so a test can tell which tag a description took its texts from.
lame --quiet -b 128 --noreplaygain --add-id3v2 \
  --tt "Cadenzo Tone" --ta "Tone Maker" --tl "Test Sounds" --ty 2024 \
  --tc "made by lame" --tn 3/12 --tg Rock "$tmp/tone44s.wav" cbr128-tags.mp3
id3v2 -1 -a "V1 Artist" cbr128-tags.mp3

# MP3, variable bit rate: a Xing header with the encoder's tag, ID3v2 only.
lame --quiet -V 2 --noreplaygain --id3v2-only --tt "VBR Tone" --ta "Tone Maker" \
  "$tmp/tone44s.wav" vbr-xing.mp3

# MP3, MPEG 2 Layer III mono at 22050 Hz, no tags.
lame --quiet -b 32 -m m --noreplaygain "$tmp/tone22m.wav" mpeg2-mono.mp3

# MP3 with a GBK-encoded ID3v1 title, as older Chinese tools wrote them.
lame --quiet -b 64 --noreplaygain "$tmp/tone22m.wav" gbk-id3v1.mp3
id3v2 -1 -t "$(printf '\xc4\xe3\xba\xc3')" -a "$(printf '\xb8\xe8\xca\xd6')" gbk-id3v1.mp3

# Ogg Vorbis with comments, one of them in UTF-8 Chinese.
oggenc --quiet --serial 1 -q 0 -t "Ogg Tone" -a "Tone Maker" -l "Test Sounds" -d 2023 \
  -N 7 -G Ambient -c "COMMENT=a quiet tone" -c "PERFORMER=Someone Else" \
  -o ogg-tags.ogg "$tmp/tone44s.wav"
oggenc --quiet --serial 1 -q 0 -t "$(printf '\xe4\xbd\xa0\xe5\xa5\xbd')" -o utf8-title.ogg "$tmp/tone22m.wav"

# WAV: 16-bit stereo 48 kHz (a quarter second) and 8-bit mono 8 kHz.
sox -D -n -r 48000 -c 2 -b 16 pcm16-stereo-48k.wav synth 0.25 sine 440 vol 0.5
sox -D -n -r 8000 -c 1 -b 8 -e unsigned pcm8-mono-8k.wav synth 0.5 sine 440 vol 0.5

# WMA (version 2) with its tag texts, under the descriptor names players look for.
ffmpeg -v error -y -i "$tmp/tone44s.wav" -c:a wmav2 -b:a 64k \
  -metadata title="WMA Tone" -metadata artist="Tone Maker" -metadata album="Test Sounds" \
  -metadata WM/Year=2022 -metadata genre=Classical -metadata WM/Track=5 \
  -metadata WM/Description="wma comment" -fflags +bitexact -flags +bitexact wmav2-tags.wma

# MPEG-1 layer II, 1 s, for the MPEG input plug-in (the engine leaves .mp2
# files to plug-ins).
ffmpeg -v error -y -i "$tmp/tone44s.wav" -c:a mp2 -b:a 128k -fflags +bitexact \
  -flags +bitexact -f mp2 tone-layer2.mp2

# Not audio at all, under an audio extension.
printf 'This is not an audio file, whatever its name says.\n' > not-audio.mp3
