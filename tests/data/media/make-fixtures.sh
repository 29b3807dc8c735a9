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

# FLAC, 16-bit stereo 44.1 kHz with comments, a seek table, a small picture
# and the encoder's padding: every block but the first two is skipped.
ffmpeg -v error -y -f lavfi -i "color=c=red:s=16x16" -frames:v 1 "$tmp/cover.png"
flac --silent -f --picture="$tmp/cover.png" -T "TITLE=FLAC Tone" -T "ARTIST=Tone Maker" \
  -T "ALBUM=Test Sounds" -T DATE=2021 -T GENRE=Jazz -T TRACKNUMBER=4/9 \
  -T "DESCRIPTION=a lossless tone" -T "PERFORMER=Someone Else" \
  -o flac-tags.flac "$tmp/tone44s.wav"

# FLAC, 24-bit six channels at 96 kHz, 1920 samples, no padding and no tags.
sox -D -n -r 96000 -c 6 -b 24 -e signed -t raw "$tmp/hires.raw" synth 0.02 sine 440 vol 0.5
flac --silent -f --no-padding --force-raw-format --endian=little --sign=signed --channels=6 \
  --bps=24 --sample-rate=96000 -o flac-24bit-96k-6ch.flac "$tmp/hires.raw"

# FLAC with an ID3v2 tag in front, as some taggers write; the comment block
# holds the texts the description takes.
flac --silent -f --no-padding -T "TITLE=Behind ID3" "$tmp/tone22m.wav" -o flac-id3v2.flac
id3v2 -2 -t "ID3 Title" -a "ID3 Artist" flac-id3v2.flac

# Ogg Opus from a 44.1 kHz source (the head keeps that rate as information;
# the stream decodes at 48 kHz), with comments.
opusenc --quiet --serial 11 --title "Opus Tone" --artist "Tone Maker" --album "Test Sounds" \
  --date 2020 --genre Electronic --tracknumber 2/5 --comment "COMMENT=an opus tone" \
  "$tmp/tone44s.wav" opus-tags.opus

# Ogg Opus whose comment packet spans two pages: the comments after the long
# one sit on the second page.
opusenc --quiet --serial 12 --title "Long Comment" \
  --comment "LYRICS=$(head -c 70000 /dev/zero | tr '\0' l)" --comment "DESCRIPTION=after the lyrics" \
  "$tmp/tone22m.wav" opus-long-comment.opus

# Ogg Opus, 5.1 (channel mapping family 1), a tenth of a second.
sox -D -n -r 48000 -c 6 -b 16 -t wavpcm "$tmp/six.wav" synth 0.1 sine 440 vol 0.5
opusenc --quiet --serial 13 "$tmp/six.wav" opus-51.opus

# Ogg FLAC named .ogg, as some programs name it: 16-bit mono 22050 Hz with
# comments, a seek table and the encoder's padding, each block a packet.
flac --silent -f --ogg --serial-number=21 -T "TITLE=Ogg FLAC Tone" -T "ARTIST=Tone Maker" \
  -T "ALBUM=Test Sounds" -T DATE=2019 -T TRACKNUMBER=6 "$tmp/tone22m.wav" -o flac-in-ogg.ogg
