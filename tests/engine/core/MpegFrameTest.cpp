// MPEG audio frame headers and the encoder's information frame, from bytes
// built here; the arithmetic of each expected figure beside it.

#include "decode/MpegFrame.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace cadenzo::engine;

namespace {

struct HeaderRow {
    const char* what;
    uint8_t bytes[4];
    int version;
    int layer;
    int bitrateKbps;
    int sampleRate;
    int channels;
    int frameBytes;
    int samplesPerFrame;
    int sideInfoBytes;
    bool crc;
};

// Byte 1: sync bits, version (11 MPEG 1, 10 MPEG 2, 00 MPEG 2.5), layer (01
// III, 10 II, 11 I), and 1 for no CRC. Byte 2: bit-rate index, rate index,
// padding. Byte 3: channel mode (11 mono) in its top bits.
const HeaderRow kHeaders[] = {
    // 144 * 128000 / 44100 = 417.96 -> 417
    {"MPEG 1 III 128k 44.1k", {0xFF, 0xFB, 0x90, 0x00}, 10, 3, 128, 44100, 2, 417, 1152, 32, false},
    // 417 + 1 padding byte
    {"padded", {0xFF, 0xFB, 0x92, 0x00}, 10, 3, 128, 44100, 2, 418, 1152, 32, false},
    // mono: 17 bytes of side information instead of 32
    {"mono", {0xFF, 0xFB, 0x90, 0xC0}, 10, 3, 128, 44100, 1, 417, 1152, 17, false},
    // CRC bit clear: protected
    {"with CRC", {0xFF, 0xFA, 0x90, 0x00}, 10, 3, 128, 44100, 2, 417, 1152, 32, true},
    // 144 * 320000 / 48000 = 960 (index 14, rate index 1)
    {"MPEG 1 III 320k 48k", {0xFF, 0xFB, 0xE4, 0x00}, 10, 3, 320, 48000, 2, 960, 1152, 32, false},
    // MPEG 2 III index 9 = 80 kbit/s: 72 * 80000 / 22050 = 261.2 -> 261
    {"MPEG 2 III 80k 22.05k", {0xFF, 0xF3, 0x90, 0x00}, 20, 3, 80, 22050, 2, 261, 576, 17, false},
    // MPEG 2.5 III: 72 * 80000 / 11025 = 522.4 -> 522; mono side information 9
    {"MPEG 2.5 III mono", {0xFF, 0xE3, 0x90, 0xC0}, 25, 3, 80, 11025, 1, 522, 576, 9, false},
    // MPEG 1 II index 10 = 192 kbit/s: 144 * 192000 / 48000 = 576
    {"MPEG 1 II 192k 48k", {0xFF, 0xFD, 0xA4, 0x00}, 10, 2, 192, 48000, 2, 576, 1152, 0, false},
    // MPEG 1 I index 9 = 288 kbit/s: (12 * 288000 / 44100 = 78.4 -> 78) * 4 = 312
    {"MPEG 1 I 288k 44.1k", {0xFF, 0xFF, 0x90, 0x00}, 10, 1, 288, 44100, 2, 312, 384, 0, false},
    // padded layer I: (78 + 1) * 4 = 316, a slot of four bytes
    {"MPEG 1 I padded", {0xFF, 0xFF, 0x92, 0x00}, 10, 1, 288, 44100, 2, 316, 384, 0, false},
    // MPEG 2 II index 9 = 80 kbit/s at 24 kHz: 144 * 80000 / 24000 = 480
    {"MPEG 2 II 80k 24k", {0xFF, 0xF5, 0x94, 0x00}, 20, 2, 80, 24000, 2, 480, 1152, 0, false},
};

TEST(MpegFrame, HeaderFields) {
    for (const HeaderRow& row : kHeaders) {
        MpegFrameHeader h;
        ASSERT_TRUE(parseMpegFrameHeader(row.bytes, h)) << row.what;
        EXPECT_EQ(h.version, row.version) << row.what;
        EXPECT_EQ(h.layer, row.layer) << row.what;
        EXPECT_EQ(h.bitrateKbps, row.bitrateKbps) << row.what;
        EXPECT_EQ(h.sampleRate, row.sampleRate) << row.what;
        EXPECT_EQ(h.channels, row.channels) << row.what;
        EXPECT_EQ(h.frameBytes, row.frameBytes) << row.what;
        EXPECT_EQ(h.samplesPerFrame, row.samplesPerFrame) << row.what;
        EXPECT_EQ(h.sideInfoBytes, row.sideInfoBytes) << row.what;
        EXPECT_EQ(h.crc, row.crc) << row.what;
    }
}

TEST(MpegFrame, RejectsWhatIsNoUsableHeader) {
    struct Row {
        const char* what;
        uint8_t bytes[4];
    };
    const Row rows[] = {
        {"sync bits missing", {0xFF, 0x7B, 0x90, 0x00}},
        {"first byte not all ones", {0xFE, 0xFB, 0x90, 0x00}},
        {"reserved version 01", {0xFF, 0xEB, 0x90, 0x00}},
        {"reserved layer 00", {0xFF, 0xF9, 0x90, 0x00}},
        {"free format (bit-rate index 0)", {0xFF, 0xFB, 0x00, 0x00}},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}},
        {"reserved rate index 3", {0xFF, 0xFB, 0x9C, 0x00}},
        {"reserved emphasis 10", {0xFF, 0xFB, 0x90, 0x02}},
    };
    for (const Row& row : rows) {
        MpegFrameHeader h;
        EXPECT_FALSE(parseMpegFrameHeader(row.bytes, h)) << row.what;
    }
}

TEST(MpegFrame, FrameSizeBounds) {
    struct Row {
        uint8_t bytes[4];
        int minBytes;
        int maxBytes;
    };
    const Row rows[] = {
        // 144 * 32000 / 44100 = 104.5 -> 104; 144 * 320000 / 44100 = 1044.9 -> 1044, + 4
        {{0xFF, 0xFB, 0x90, 0x00}, 104, 1048},
        // MPEG 2 III at 22.05 kHz: 72 * 8000 / 22050 = 26.1 -> 26; 72 * 160000 / 22050 = 522.4
        {{0xFF, 0xF3, 0x90, 0x00}, 26, 526},
        // MPEG 1 I at 44.1 kHz: (12 * 32000 / 44100 = 8.7 -> 8) * 4 = 32;
        // (12 * 448000 / 44100 = 121.9 -> 121) * 4 = 484, + 4
        {{0xFF, 0xFF, 0x90, 0x00}, 32, 488},
    };
    for (const Row& row : rows) {
        MpegFrameHeader h;
        ASSERT_TRUE(parseMpegFrameHeader(row.bytes, h));
        EXPECT_EQ(minMpegFrameBytes(h), row.minBytes) << h.version << " layer " << h.layer;
        EXPECT_EQ(maxMpegFrameBytes(h), row.maxBytes) << h.version << " layer " << h.layer;
    }
}

TEST(MpegFrame, StreamsAgreeOnVersionLayerAndRate) {
    MpegFrameHeader a, padded, otherRate, otherLayer, mono;
    ASSERT_TRUE(parseMpegFrameHeader(kHeaders[0].bytes, a));
    ASSERT_TRUE(parseMpegFrameHeader(kHeaders[1].bytes, padded));
    ASSERT_TRUE(parseMpegFrameHeader(kHeaders[4].bytes, otherRate));
    ASSERT_TRUE(parseMpegFrameHeader(kHeaders[7].bytes, otherLayer));
    ASSERT_TRUE(parseMpegFrameHeader(kHeaders[2].bytes, mono));
    EXPECT_TRUE(sameMpegStream(a, padded));
    EXPECT_TRUE(sameMpegStream(a, mono));
    EXPECT_FALSE(sameMpegStream(a, otherRate));
    EXPECT_FALSE(sameMpegStream(a, otherLayer));
}

void putBE32(std::vector<uint8_t>& frame, size_t at, uint32_t value) {
    frame[at] = static_cast<uint8_t>(value >> 24);
    frame[at + 1] = static_cast<uint8_t>(value >> 16);
    frame[at + 2] = static_cast<uint8_t>(value >> 8);
    frame[at + 3] = static_cast<uint8_t>(value);
}

// An MPEG 1 layer III stereo frame (no CRC): its information frame starts
// after 4 header and 32 side-information bytes.
constexpr size_t kXingAt = 4 + 32;

std::vector<uint8_t> infoFrame(const char* tag, uint32_t flags) {
    std::vector<uint8_t> frame(417, 0);
    std::memcpy(frame.data(), kHeaders[0].bytes, 4);
    std::memcpy(frame.data() + kXingAt, tag, 4);
    putBE32(frame, kXingAt + 4, flags);
    size_t p = kXingAt + 8;
    if (flags & 1) {
        putBE32(frame, p, 1000); // frames
        p += 4;
    }
    if (flags & 2) {
        putBE32(frame, p, 417000); // bytes
        p += 4;
    }
    if (flags & 4)
        p += 100; // table of contents
    if (flags & 8)
        p += 4; // quality
    std::memcpy(frame.data() + p, "LAME3.100", 9);
    // Delay 576 and padding 1000 as two 12-bit fields at byte 21:
    // 0x240 and 0x3E8 -> 24 03 E8.
    frame[p + 21] = 0x24;
    frame[p + 22] = 0x03;
    frame[p + 23] = 0xE8;
    return frame;
}

TEST(MpegFrame, InformationFrames) {
    struct Row {
        const char* what;
        std::vector<uint8_t> frame;
        size_t size; // bytes of it given to the parser
        bool present;
        int64_t frames;
        int64_t bytes;
        bool constantRate;
        bool hasDelay;
    };
    const std::vector<uint8_t> all = infoFrame("Xing", 0x0F);
    const std::vector<uint8_t> info = infoFrame("Info", 0x0F);
    const std::vector<uint8_t> framesOnly = infoFrame("Xing", 0x01);
    std::vector<uint8_t> audio = all;
    std::memset(audio.data() + kXingAt, 0, 4);
    std::vector<uint8_t> vbri(417, 0);
    std::memcpy(vbri.data(), kHeaders[0].bytes, 4);
    std::memcpy(vbri.data() + kXingAt, "VBRI", 4);
    putBE32(vbri, kXingAt + 10, 52000); // bytes
    putBE32(vbri, kXingAt + 14, 125);   // frames
    const Row rows[] = {
        {"Xing with every field", all, all.size(), true, 1000, 417000, false, true},
        {"Info: a constant bit rate", info, info.size(), true, 1000, 417000, true, true},
        {"frame count only", framesOnly, framesOnly.size(), true, 1000, -1, false, true},
        // 36 + 8 header and flags + 4 frames: the byte count's field is cut
        {"cut after the frame count", all, kXingAt + 8 + 4 + 2, true, 1000, -1, false, false},
        // the encoder's extension ends at 36 + 8 + 4 + 4 + 100 + 4 + 24 = 180
        {"cut inside the encoder's extension", all, 179, true, 1000, 417000, false, false},
        {"VBRI", vbri, vbri.size(), true, 125, 52000, false, false},
        {"an audio frame", audio, audio.size(), false, -1, -1, false, false},
    };
    for (const Row& row : rows) {
        MpegFrameHeader h;
        ASSERT_TRUE(parseMpegFrameHeader(row.frame.data(), h));
        const MpegInfoFrame parsed = parseMpegInfoFrame(row.frame.data(), row.size, h);
        EXPECT_EQ(parsed.present, row.present) << row.what;
        EXPECT_EQ(parsed.frames, row.frames) << row.what;
        EXPECT_EQ(parsed.bytes, row.bytes) << row.what;
        EXPECT_EQ(parsed.constantRate, row.constantRate) << row.what;
        EXPECT_EQ(parsed.hasEncoderDelay, row.hasDelay) << row.what;
        if (row.hasDelay) {
            EXPECT_EQ(parsed.encoderDelay, 576) << row.what;
            EXPECT_EQ(parsed.encoderPadding, 1000) << row.what;
        }
    }
}

TEST(MpegFrame, OnlyLayerThreeCarriesAnInformationFrame) {
    std::vector<uint8_t> frame = infoFrame("Xing", 0x0F);
    std::memcpy(frame.data(), kHeaders[7].bytes, 4); // layer II
    MpegFrameHeader h;
    ASSERT_TRUE(parseMpegFrameHeader(frame.data(), h));
    EXPECT_FALSE(parseMpegInfoFrame(frame.data(), frame.size(), h).present);
}

} // namespace
