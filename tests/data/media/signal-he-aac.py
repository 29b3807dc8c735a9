#!/usr/bin/env python3
"""Turns an AAC-LC .m4a written by ffmpeg into an HE-AAC one.

Debian has no HE-AAC encoder, so an HE-AAC file is made from an AAC-LC one
at half the wanted rate: its AudioSpecificConfig is rewritten to signal
spectral band replication (SBR) at the doubled rate, and with it whatever
else an HE-AAC file carries. The frames hold no SBR data; a decoder that is
told to expect SBR then outputs the core band upsampled to the doubled rate,
2048 samples per frame, which is what an HE-AAC stream decodes to.

Signalling (--signalling):
  explicit   the hierarchical form: object type 5 (SBR), or 29 (SBR and
             parametric stereo) with --ps, the core's rate index, the
             extension's rate index, then the core object type 2 and its
             GASpecificConfig
  backward   a plain AAC-LC config followed by the sync extension 0x2B7
             naming SBR with the extension's rate (and 0x548 for
             parametric stereo with --ps)

Time scale (--timescale), how real HE-AAC files are laid out:
  output     the sample entry's rate and the media time scale at the output
             rate; every frame lasts 2048 units, the edit's start doubles
  core       both at the core's rate; every frame lasts 1024 units

Parametric stereo needs a mono core and decodes to two channels.

Only what ffmpeg's MP4 writer puts in an AAC track is handled: one sound
track, stco chunk offsets (moved when the movie box comes before the media
data and changes its size), one-entry edit lists.

Usage: signal-he-aac.py [--signalling explicit|backward] [--timescale
output|core] [--ps] IN.m4a OUT.m4a
"""

import argparse
import struct
import sys

RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
         16000, 12000, 11025, 8000, 7350]

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts"}


class Box:
    def __init__(self, kind, body, children=None, prefix=b""):
        self.kind = kind
        self.body = body  # raw body when there are no children
        self.children = children
        self.prefix = prefix  # bytes before the children (stsd, sample entry)

    def serialize(self):
        if self.children is None:
            payload = self.body
        else:
            payload = self.prefix + b"".join(c.serialize() for c in self.children)
        return struct.pack(">I", 8 + len(payload)) + self.kind + payload


def parse_boxes(data, start, end):
    boxes = []
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > end:
            sys.exit("a box runs past its parent: not a file this tool knows")
        body = data[pos + 8:pos + size]
        if kind in CONTAINERS:
            boxes.append(Box(kind, None, parse_boxes(body, 0, len(body))))
        elif kind == b"stsd":
            boxes.append(Box(kind, None, parse_boxes(body, 8, len(body)), body[:8]))
        elif kind == b"mp4a":
            boxes.append(Box(kind, None, parse_boxes(body, 28, len(body)), body[:28]))
        else:
            boxes.append(Box(kind, body))
        pos += size
    if pos != end:
        sys.exit("bytes left after the last box")
    return boxes


def find(boxes, *path):
    for box in boxes:
        if box.kind == path[0]:
            if len(path) == 1:
                return box
            if box.children is not None:
                found = find(box.children, *path[1:])
                if found is not None:
                    return found
    return None


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self, count):
        value = 0
        for _ in range(count):
            byte = self.data[self.pos // 8]
            value = value << 1 | (byte >> (7 - self.pos % 8)) & 1
            self.pos += 1
        return value


def pack_bits(fields):
    """(value, width) pairs, most significant bit first, zero-padded."""
    value = 0
    width = 0
    for v, w in fields:
        value = value << w | v
        width += w
    pad = -width % 8
    return (value << pad).to_bytes((width + pad) // 8, "big")


def read_descriptor(data, pos):
    tag = data[pos]
    pos += 1
    length = 0
    for _ in range(4):
        b = data[pos]
        pos += 1
        length = length << 7 | (b & 0x7F)
        if not b & 0x80:
            break
    return tag, data[pos:pos + length], pos + length


def descriptor(tag, body):
    # The four-byte length form ffmpeg writes.
    n = len(body)
    return bytes([tag, 0x80 | (n >> 21) & 0x7F, 0x80 | (n >> 14) & 0x7F,
                  0x80 | (n >> 7) & 0x7F, n & 0x7F]) + body


def replace_config(esds_body, make_config):
    """The esds body with its DecoderSpecificInfo replaced."""
    head = esds_body[:4]
    tag, es, _ = read_descriptor(esds_body, 4)
    if tag != 0x03 or es[2] != 0:
        sys.exit("an ES descriptor this tool does not know")
    parts = []
    pos = 3
    old = None
    while pos < len(es):
        sub_tag, sub, pos = read_descriptor(es, pos)
        if sub_tag == 0x04:
            fixed = sub[:13]
            inner = []
            ipos = 13
            while ipos < len(sub):
                info_tag, info, ipos = read_descriptor(sub, ipos)
                if info_tag == 0x05:
                    old = info
                    info = make_config(info)
                inner.append(descriptor(info_tag, info))
            sub = fixed + b"".join(inner)
        parts.append(descriptor(sub_tag, sub))
    if old is None:
        sys.exit("no AudioSpecificConfig")
    return head + descriptor(0x03, es[:3] + b"".join(parts))


def he_aac_config(args):
    def make(old):
        bits = Bits(old)
        object_type = bits.read(5)
        index = bits.read(4)
        channels = bits.read(4)
        if object_type != 2 or index >= len(RATES) or channels == 0:
            sys.exit("not an AAC-LC config with a rate index and a channel configuration")
        if args.ps and channels != 1:
            sys.exit("parametric stereo needs a mono core")
        rate = RATES[index]
        if 2 * rate not in RATES:
            sys.exit(f"{rate} Hz doubled is not a rate an index names")
        ext = RATES.index(2 * rate)
        # Frame length 1024, no core coder delay, no extension.
        ga = (0, 3)
        if args.signalling == "explicit":
            return pack_bits([(29 if args.ps else 5, 5), (index, 4), (channels, 4),
                              (ext, 4), (2, 5), ga])
        fields = [(2, 5), (index, 4), (channels, 4), ga,
                  (0x2B7, 11), (5, 5), (1, 1), (ext, 4)]
        if args.ps:
            fields += [(0x548, 11), (1, 1)]
        return pack_bits(fields)

    return make


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--signalling", choices=["explicit", "backward"], default="explicit")
    parser.add_argument("--timescale", choices=["output", "core"], default="output")
    parser.add_argument("--ps", action="store_true")
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args()

    data = open(args.input, "rb").read()
    top = parse_boxes(data, 0, len(data))
    kinds = [b.kind for b in top]
    if kinds.count(b"moov") != 1 or kinds.count(b"mdat") != 1:
        sys.exit("one movie box and one media data box expected")
    moov = top[kinds.index(b"moov")]
    old_moov_size = len(moov.serialize())
    traks = [b for b in moov.children if b.kind == b"trak"]
    if len(traks) != 1:
        sys.exit("one track expected")
    trak = traks[0]

    entry = find(trak.children, b"mdia", b"minf", b"stbl", b"stsd", b"mp4a")
    esds = entry and find(entry.children, b"esds")
    mdhd = find(trak.children, b"mdia", b"mdhd")
    stts = find(trak.children, b"mdia", b"minf", b"stbl", b"stts")
    stco = find(trak.children, b"mdia", b"minf", b"stbl", b"stco")
    elst = find(trak.children, b"edts", b"elst")
    if esds is None or mdhd is None or stts is None or stco is None:
        sys.exit("not an AAC track as ffmpeg writes one")
    if mdhd.body[0] != 0 or (elst is not None and elst.body[0] != 0):
        sys.exit("64-bit media or edit headers are not handled")

    esds.body = replace_config(esds.body, he_aac_config(args))

    core_rate = struct.unpack(">I", entry.prefix[24:28])[0] >> 16
    scale = 2 if args.timescale == "output" else 1
    prefix = bytearray(entry.prefix)
    struct.pack_into(">I", prefix, 24, (core_rate * scale) << 16)
    entry.prefix = bytes(prefix)

    body = bytearray(mdhd.body)
    timescale, duration = struct.unpack(">II", body[12:20])
    struct.pack_into(">II", body, 12, timescale * scale, duration * scale)
    mdhd.body = bytes(body)

    body = bytearray(stts.body)
    count = struct.unpack(">I", body[4:8])[0]
    for i in range(count):
        at = 8 + 8 * i
        samples, delta = struct.unpack(">II", body[at:at + 8])
        struct.pack_into(">II", body, at, samples, delta * scale)
    stts.body = bytes(body)

    if elst is not None:
        body = bytearray(elst.body)
        if struct.unpack(">I", body[4:8])[0] != 1:
            sys.exit("one edit expected")
        media_time = struct.unpack(">i", body[12:16])[0]
        if media_time > 0:
            struct.pack_into(">i", body, 12, media_time * scale)
        elst.body = bytes(body)

    # The chunks move by what the movie box grew when it lies before them.
    if kinds.index(b"moov") < kinds.index(b"mdat"):
        shift = len(moov.serialize()) - old_moov_size
        body = bytearray(stco.body)
        count = struct.unpack(">I", body[4:8])[0]
        for i in range(count):
            at = 8 + 4 * i
            struct.pack_into(">I", body, at, struct.unpack(">I", body[at:at + 4])[0] + shift)
        stco.body = bytes(body)

    with open(args.output, "wb") as out:
        out.write(b"".join(b.serialize() for b in top))


if __name__ == "__main__":
    main()
