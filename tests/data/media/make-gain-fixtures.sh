#!/usr/bin/env bash
# Makes the small media files whose tags carry loudness figures, one per kind
# of tag the readers take them from, with Debian's tools. The outputs are
# committed; run this again only to change them, then update the figures the
# tests expect.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# A short quiet tone at a low rate keeps every file a few KiB.
sox -D -n -r 22050 -c 1 -b 16 "$tmp/tone.wav" synth 0.3 sine 440 vol 0.5

# MP3 with ID3v2.4 TXXX frames (UTF-8), names in both letter cases; no
# encoder tag frame, so the figures can only come from the TXXX frames.
ffmpeg -v error -y -i "$tmp/tone.wav" -c:a libmp3lame -b:a 32k -write_xing 0 \
  -metadata REPLAYGAIN_TRACK_GAIN="-6.00 dB" -metadata replaygain_track_peak=0.988525 \
  -metadata REPLAYGAIN_ALBUM_GAIN="+1.25 dB" -metadata REPLAYGAIN_ALBUM_PEAK=1.2 \
  -fflags +bitexact -flags +bitexact gain-txxx.mp3

# MP3 whose only figures are the LAME tag's: lame measures the track while it
# encodes and stores its radio gain and, decoding its own output, the peak.
# lame prints the gain it stored ("ReplayGain: ..."); the test expects it.
# At 64 kbit/s the first frame is large enough to hold the tag (at 32 it
# is not, and lame leaves the tag out).
lame --quiet -b 64 --replaygain-accurate "$tmp/tone.wav" gain-lame.mp3

# FLAC with the four comments, written by metaflac.
flac --silent -f --no-padding "$tmp/tone.wav" -o gain-tags.flac
metaflac --set-tag="REPLAYGAIN_TRACK_GAIN=-7.50 dB" --set-tag=REPLAYGAIN_TRACK_PEAK=0.5 \
  --set-tag="replaygain_album_gain=-8.25 dB" --set-tag=Replaygain_Album_Peak=0.75 gain-tags.flac

# Ogg Vorbis with track figures, added by vorbiscomment in lower case.
oggenc --quiet --serial 21 -q 0 -o gain-tags.ogg "$tmp/tone.wav"
vorbiscomment -a -t "replaygain_track_gain=+2.50 dB" -t "replaygain_track_peak=0.25" gain-tags.ogg

# Ogg Opus with R128 gains and REPLAYGAIN comments beside them: the R128 ones
# are the figures (-512/256 + 5 = 3 dB, 1280/256 + 5 = 10 dB); the peak comes
# from the REPLAYGAIN comment.
opusenc --quiet --serial 22 --comment R128_TRACK_GAIN=-512 --comment R128_ALBUM_GAIN=1280 \
  --comment "REPLAYGAIN_TRACK_GAIN=-1.00 dB" --comment REPLAYGAIN_TRACK_PEAK=0.5 \
  "$tmp/tone.wav" gain-r128.opus

# AAC in MP4 with freeform items of the iTunes domain (ffmpeg writes none of
# its own, so AtomicParsley adds them; it stamps the movie header with the
# time it wrote, so each run differs there).
ffmpeg -v error -y -i "$tmp/tone.wav" -c:a aac -b:a 32k -fflags +bitexact -flags +bitexact \
  "$tmp/plain.m4a"
AtomicParsley "$tmp/plain.m4a" --overWrite \
  --rDNSatom "-4.20 dB" name=replaygain_track_gain domain=com.apple.iTunes \
  --rDNSatom "0.875" name=REPLAYGAIN_TRACK_PEAK domain=com.apple.iTunes \
  --rDNSatom "-5.10 dB" name=replaygain_album_gain domain=com.apple.iTunes \
  --rDNSatom "0.9" name=replaygain_album_peak domain=com.apple.iTunes \
  --rDNSatom "+9.00 dB" name=replaygain_track_gain domain=org.example.other >/dev/null
cp "$tmp/plain.m4a" gain-freeform.m4a

# FLAC behind an ID3v2.3 tag whose TXXX frame (written by id3v2) is the only
# figure: the comment block has none.
flac --silent -f --no-padding "$tmp/tone.wav" -o gain-id3v2.flac
id3v2 -2 --TXXX "REPLAYGAIN_TRACK_GAIN:-3.00 dB" gain-id3v2.flac

# MP3 with an APEv2 tag at the end and an ID3v1 tag after it; no Debian tool
# writes APE tags, so its bytes are put together here: each item is its value
# size and flags (32-bit little-endian), the key, a zero byte and the value;
# the 32-byte footer names the version (2000), the size of items and footer,
# the item count and the flags.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
ape_item() { le32 "${#2}"; le32 0; printf '%s\0%s' "$1" "$2"; }
lame --quiet -b 32 --noreplaygain "$tmp/tone.wav" "$tmp/ape.mp3"
{
  ape_item REPLAYGAIN_TRACK_GAIN "-2.00 dB"
  ape_item Replaygain_Track_Peak "0.6"
  ape_item Artist "APE Artist"
} > "$tmp/items"
items_size=$(stat -c %s "$tmp/items")
{
  cat "$tmp/ape.mp3" "$tmp/items"
  printf 'APETAGEX'; le32 2000; le32 $((items_size + 32)); le32 3; le32 0; printf '\0\0\0\0\0\0\0\0'
} > gain-ape.mp3
id3v2 -1 -t "APE Tone" gain-ape.mp3
