/*
 * Turns the four bytes of an MPEG audio header into frame sizes and sample counts, and reads the
 * stream totals an encoder may leave in an information frame. Header parsing comes first: the
 * other functions work from the fields it fills, and the size bounds divide by its sample rate, so
 * a default header must not reach them. No state is kept between calls.
 */
#include "decode/MpegFrame.h"

#include "cadenzo/MpegBitrates.h"

#include <cstring>

namespace cadenzo::engine {

namespace {

constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// The caller must supply four readable bytes. An early false leaves `h` untouched, but the size
// check at the end can return false with `h` already filled.
bool parseMpegFrameHeader(const uint8_t* b, MpegFrameHeader& h) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    int versionBits = (b[1] >> 3) & 3;
    int layerBits = (b[1] >> 1) & 3;
    int bitrateIndex = (b[2] >> 4) & 15;
    int rateIndex = (b[2] >> 2) & 3;
    // These values are reserved or give no frame size; rate index 3 would also read past the three
    // columns of kRates.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (b[3] & 3) == 2)
        return false;
    h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    h.layer = 4 - layerBits;
    h.crc = (b[1] & 1) == 0;
    h.bitrateKbps = mpeg::bitrateKbps(h.version == 10, h.layer, bitrateIndex);
    h.sampleRate = kRates[h.version == 10 ? 0 : h.version == 20 ? 1 : 2][rateIndex];
    int padding = (b[2] >> 1) & 1;
    int mode = (b[3] >> 6) & 3;
    h.channels = mode == 3 ? 1 : 2;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * h.bitrateKbps * 1000 / h.sampleRate + padding) * 4;
    } else if (h.layer == 2) {
        h.samplesPerFrame = 1152;
        h.frameBytes = 144 * h.bitrateKbps * 1000 / h.sampleRate + padding;
    } else {
        h.samplesPerFrame = h.version == 10 ? 1152 : 576;
        h.frameBytes = (h.version == 10 ? 144 : 72) * h.bitrateKbps * 1000 / h.sampleRate + padding;
    }
    if (h.layer == 3)
        h.sideInfoBytes =
            h.version == 10 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    else
        h.sideInfoBytes = 0;
    return h.frameBytes > 4;
}

namespace {

int frameBytesAt(const MpegFrameHeader& h, int kbps) {
    if (h.layer == 1)
        return 12 * kbps * 1000 / h.sampleRate * 4;
    int factor = h.layer == 3 && h.version != 10 ? 72 : 144;
    return factor * kbps * 1000 / h.sampleRate;
}

int bitrateRow(const MpegFrameHeader& h, int index) {
    return mpeg::bitrateKbps(h.version == 10, h.layer, index);
}

} // namespace

int minMpegFrameBytes(const MpegFrameHeader& h) {
    return frameBytesAt(h, bitrateRow(h, 1));
}

int maxMpegFrameBytes(const MpegFrameHeader& h) {
    return frameBytesAt(h, bitrateRow(h, 14)) + 4;
}

bool sameMpegStream(const MpegFrameHeader& a, const MpegFrameHeader& b) {
    // Bit rate and channel count are not compared, so a variable rate stream still matches.
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

MpegInfoFrame parseMpegInfoFrame(const uint8_t* frame, size_t size, const MpegFrameHeader& h) {
    MpegInfoFrame info;
    if (h.layer != 3)
        return info;
    // For MPEG 1 stereo without a CRC this is 4 + 0 + 32 = 36; for mono it is 21.
    size_t xing = 4 + (h.crc ? 2 : 0) + static_cast<size_t>(h.sideInfoBytes);
    if (xing + 8 <= size &&
        (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0)) {
        info.present = true;
        info.constantRate = std::memcmp(frame + xing, "Info", 4) == 0;
        uint32_t flags = readBE32(frame + xing + 4);
        size_t p = xing + 8;
        if (flags & 1) {
            // A cut-off frame keeps the fields read so far, and the rest stay at -1.
            if (p + 4 > size)
                return info;
            info.frames = readBE32(frame + p);
            p += 4;
        }
        if (flags & 2) {
            if (p + 4 > size)
                return info;
            info.bytes = readBE32(frame + p);
            p += 4;
        }
        if (flags & 4)
            p += 100;
        if (flags & 8)
            p += 4;
        // The encoder's extension: a 9-byte name, then at byte 21 the delay
        // and padding in two 12-bit fields.
        if (p + 24 <= size &&
            (std::memcmp(frame + p, "LAME", 4) == 0 || std::memcmp(frame + p, "Lavf", 4) == 0 ||
             std::memcmp(frame + p, "Lavc", 4) == 0)) {
            // Bytes 0x24 0x04 0x50 give a delay of 0x240 = 576 and a padding of 0x450 = 1104.
            const uint8_t* d = frame + p + 21;
            info.encoderDelay = (d[0] << 4) | (d[1] >> 4);
            info.encoderPadding = ((d[1] & 0x0F) << 8) | d[2];
            info.hasEncoderDelay = true;
        }
        return info;
    }
    // VBRI sits at a fixed place after 32 bytes of side information.
    size_t vbri = 4 + 32;
    // The 18 bytes reach the end of the frame count, the last field read.
    if (vbri + 18 <= size && std::memcmp(frame + vbri, "VBRI", 4) == 0) {
        info.present = true;
        info.bytes = readBE32(frame + vbri + 10);
        info.frames = readBE32(frame + vbri + 14);
    }
    return info;
}

} // namespace cadenzo::engine
