/*
 * Builds MPEG audio streams byte by byte and checks what the reader makes of them. The helpers at
 * the top make frame headers, Xing, VBRI and LAME blocks and ID3 tags. The `TEST` cases hand such
 * bytes straight to the header, frame search, VBR, encoder mark and gain functions. The `TEST_F`
 * cases pass a whole stream through a `ByteSource` to `TMpegAudioInfo::Read` and then query the
 * one `info` object of the fixture. Expected numbers are worked out from frame sizes and rates, so
 * changing a helper's layout or a frame length shifts the expectations that rest on it.
 */
#include "mediainfo/MpegAudioInfo.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace cadenzo::mediainfo;

namespace {

using namespace std::string_literals;
using Header = std::array<uint8_t, 4>;
using Block = std::array<uint8_t, kMpegBlockBytes>;

constexpr uint8_t kMpeg25 = 0;
constexpr uint8_t kMpeg2 = 2;
constexpr uint8_t kMpeg1 = 3;
constexpr uint8_t kLayer3 = 1;
constexpr uint8_t kLayer2 = 2;
constexpr uint8_t kLayer1 = 3;
constexpr uint8_t kMono = 3;

Header header(uint8_t version, uint8_t layer, uint8_t bitRateIndex, uint8_t sampleRateIndex,
              bool padding = false, uint8_t mode = 0) {
    return {0xFF, uint8_t(0xE0 | (version << 3) | (layer << 1) | 1),
            uint8_t((bitRateIndex << 4) | (sampleRateIndex << 2) | (padding ? 2 : 0)),
            uint8_t(mode << 6)};
}

// MPEG 1 Layer III, 128 kbit/s, 44100 Hz, stereo: 417-byte frames.
const Header kCbr = header(kMpeg1, kLayer3, 9, 0);
// 144 x 128000 / 44100 = 417.96, cut to 417 because the padding bit is clear.
constexpr size_t kCbrFrameBytes = 417;
// 128 kbit/s: bytes x 8 / 128000 seconds.
constexpr double kCbrBytesPerSecond = 16000.0;

uint16_t frameBytesOf(const Header& h) {
    return FrameBytes(DecodeFrameHeader(h));
}

// `count` frames of `frameBytes` each: the header, then zero bytes.
std::string frames(const Header& h, size_t frameBytes, size_t count) {
    // The zero filler holds no 0xFF, so the only sync patterns in the stream are the headers
    // copied in below. `frameBytes` must match the length the header implies, or the search finds
    // no follower where it expects one.
    std::string out(frameBytes * count, '\0');
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(out.data() + i * frameBytes, h.data(), h.size());
    }
    return out;
}
std::string cbrFrames(size_t count) {
    return frames(kCbr, kCbrFrameBytes, count);
}

// Overwrites in place. The length of `bytes` stays the same only while `what` fits before its end;
// text reaching further would lengthen the string and shift the sizes the tests count on.
void put(std::string& bytes, size_t at, const std::string& what) {
    bytes.replace(at, what.size(), what);
}
// Copies without a bounds check, so the caller must keep `at + what.size()` within
// `kMpegBlockBytes`. Tests that need a header cut off by the block's end pass a shortened string
// for that reason.
void put(Block& block, size_t at, const std::string& what) {
    std::memcpy(block.data() + at, what.data(), what.size());
}
void put(Block& block, size_t at, const Header& h) {
    std::memcpy(block.data() + at, h.data(), 4);
}

// Most significant byte first, the order of the Xing, VBRI and LAME fields: 0x1234 becomes 00 00
// 12 34.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A Xing header as encoders write it: marker, flags, frames, bytes, TOC,
// quality and 8 bytes of encoder name.
std::string xing(uint32_t frameCount, uint32_t byteCount, uint8_t quality = 0,
                 const std::string& encoder = "LAME3.99") {
    // Flags 0x0F announce all four optional fields. That puts the frame count at offset 8, the
    // byte count at 12, the seek table at 16, the quality in the last byte of its word at 119 and
    // the encoder name at 120, 128 bytes in all with an 8-byte name.
    std::string out = "Xing" + be32(0x0F) + be32(frameCount) + be32(byteCount);
    out += std::string(100, '\x01'); // seek table
    out += std::string(3, '\0');
    out += char(quality);
    return out + encoder;
}

// An 18-byte header: quality at offset 9, byte count at 10 and frame count at 14. The byte count
// comes before the frame count, the reverse of Xing, so the parameters are written in swapped
// order. The `s` suffix keeps the embedded zero bytes, which a plain literal would end at.
std::string vbri(uint32_t frameCount, uint32_t byteCount, uint8_t quality = 0) {
    return "VBRI\x00\x01\x12\x34\x00"s + char(quality) + be32(byteCount) + be32(frameCount);
}

// 128 bytes, the fixed size of an ID3v1 tag. It counts as a tag only as the last 128 bytes of a
// file.
const std::string kId3v1 = "TAG"s + std::string(125, '\0');

// An ID3v2 tag of `size` bytes in all (header included), frames left out.
std::string id3v2(size_t size) {
    // The size field leaves out the 10-byte tag header and holds seven bits per byte. For `size`
    // 1000 the body is 990 = 7 x 128 + 94, stored as 0, 0, 7, 94. `size` must be at least 10, or
    // the subtraction wraps round.
    const size_t body = size - 10;
    return "ID3\x03\0\0"s + char((body >> 21) & 0x7F) + char((body >> 14) & 0x7F) +
           char((body >> 7) & 0x7F) + char(body & 0x7F) + std::string(body, '\0');
}

// Holds one `info` per test. Several tests read more than once into it, so they also check that
// nothing from an earlier read shows through in a later one.
class MpegAudio : public testing::Test {
protected:
    // The source lives only for this call, so whatever a test queries afterwards has to be held by
    // `info` itself. The result tells whether the needed parts could be read, not whether a frame
    // was found: a long file without frames gives true.
    bool read(const std::string& bytes) {
        MemorySource source(bytes);
        return info.Read(source);
    }
    // The state after a read that found no frame. Zero would not do for the header fields, since
    // version 0 means MPEG 2.5 and mode 0 means stereo. Version 1, sample rate index 3 and
    // emphasis 2 are instead values the header test rejects, and 4 lies outside a two-bit field.
    void expectReset() const {
        EXPECT_FALSE(info.FirstFrame().Found);
        EXPECT_EQ(info.FirstFrame().VersionBits, 1);
        EXPECT_EQ(info.FirstFrame().SampleRateIndex, 3);
        EXPECT_EQ(info.FirstFrame().ChannelModeBits, 4);
        EXPECT_EQ(info.FirstFrame().ModeExtensionBits, 4);
        EXPECT_EQ(info.FirstFrame().EmphasisBits, 2);
        EXPECT_FALSE(info.VBRHeader().Present);
        EXPECT_EQ(info.FileSize(), 0);
        EXPECT_EQ(info.EncoderMark(), "");
        EXPECT_FALSE(info.ID3v1Tag().Present());
        EXPECT_FALSE(info.ID3v2Tag().Present());
        EXPECT_FALSE(info.Valid());
        EXPECT_EQ(info.BitRate(), 0);
        EXPECT_EQ(info.SampleRate(), 0);
        EXPECT_EQ(info.Duration(), 0.0);
        EXPECT_EQ(info.ChannelMode(), "Unknown");
    }
    TMpegAudioInfo info;
};

// Bytes generated on demand: a CBR stream of any length without holding it.
class EndlessCbrSource final : public ByteSource {
public:
    // `size` is the length the source claims to have. No memory is set aside for it, so it can
    // exceed what a test could hold.
    explicit EndlessCbrSource(int64_t size) : size_(size) {}
    int64_t size() const override { return size_; }
    // Returns the number of bytes written: fewer than `count` near the end, and 0 for an offset
    // that is negative or at or past the end.
    size_t readAt(int64_t offset, void* dst, size_t count) override {
        if (offset < 0 || offset >= size_) {
            return 0;
        }
        // The comparison is made in 64 bits so that the bytes left are not cut down for a large
        // `size_`. The result is at most `count`, so it fits in `size_t`.
        const auto n = static_cast<size_t>(std::min<int64_t>(int64_t(count), size_ - offset));
        auto* out = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) {
            // The position within the frame follows from the offset alone, so reads may come in
            // any order and start inside a frame. Offset 418 gives 1, the second header byte.
            const auto r = static_cast<size_t>((offset + int64_t(i)) % int64_t(kCbrFrameBytes));
            out[i] = r < 4 ? kCbr[r] : 0;
        }
        return n;
    }

private:
    int64_t size_;
};

} // namespace

TEST(MpegHeader, ValidityTest) {
    struct Case {
        Header bytes;
        bool valid;
        const char* what;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true, "MPEG 1 Layer III"},
        {{0xFF, 0xFA, 0x90, 0x00}, true, "CRC-protected"},
        {{0xFF, 0xE3, 0x18, 0xC0}, true, "MPEG 2.5 mono"},
        {{0xFF, 0xFB, 0x90, 0x01}, true, "emphasis 1"},
        {{0xFF, 0xFB, 0x90, 0x03}, true, "emphasis 3"},
        {{0xFF, 0xFB, 0x93, 0xFF & ~0x02}, true, "padding, private, all mode bits"},
        {{0xFF, 0xFB, 0x00, 0x00}, false, "bit rate index 0 (free format)"},
        {{0xFF, 0xFB, 0xF0, 0x00}, false, "bit rate index 15"},
        {{0xFF, 0xFB, 0x9C, 0x00}, false, "sample rate index 3"},
        {{0xFF, 0xEB, 0x90, 0x00}, false, "reserved version"},
        {{0xFF, 0xF9, 0x90, 0x00}, false, "reserved layer"},
        {{0xFF, 0xFB, 0x90, 0x02}, false, "emphasis 2"},
        {{0xFE, 0xFB, 0x90, 0x00}, false, "no sync in byte 0"},
        {{0xFF, 0xDB, 0x90, 0x00}, false, "no sync in byte 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeaderBytesValid(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]), c.valid)
            << c.what;
    }
}

TEST(MpegHeader, DecodesEveryField) {
    const MPEGFrame f = DecodeFrameHeader({0xFF, 0xF2, 0xB7, 0x6D});
    EXPECT_EQ(f.VersionBits, 2);
    EXPECT_EQ(f.LayerBits, 1);
    // The bit works in reverse: F2 ends in 0, which means that a CRC is present. The second
    // header's FF ends in 1 and gives false.
    EXPECT_TRUE(f.CrcProtected);
    EXPECT_EQ(f.BitRateIndex, 11);
    EXPECT_EQ(f.SampleRateIndex, 1);
    EXPECT_TRUE(f.PaddingFlag);
    EXPECT_TRUE(f.PrivateFlag);
    EXPECT_EQ(f.ChannelModeBits, 1);
    EXPECT_EQ(f.ModeExtensionBits, 2);
    EXPECT_TRUE(f.CopyrightFlag);
    EXPECT_TRUE(f.OriginalFlag);
    EXPECT_EQ(f.EmphasisBits, 1);
    EXPECT_EQ(f.HeaderBytes, (Header{0xFF, 0xF2, 0xB7, 0x6D}));
    // Decoding only unpacks bits. `Found` is set by `LocateFrame` once a following header has
    // confirmed the frame.
    EXPECT_FALSE(f.Found);

    const MPEGFrame g = DecodeFrameHeader({0xFF, 0xFF, 0x40, 0x00});
    EXPECT_EQ(g.VersionBits, 3);
    EXPECT_EQ(g.LayerBits, 3);
    EXPECT_FALSE(g.CrcProtected);
    EXPECT_FALSE(g.PaddingFlag);
    EXPECT_EQ(g.ChannelModeBits, 0);
}

// The length is a factor x bit rate / sample rate, cut to a whole number. The factor is 48 for
// Layer I, 144 for Layer II and MPEG 1 Layer III, and 72 for Layer III in MPEG 2 and 2.5. Row one:
// 48 x 384000 / 44100 = 417.96 gives 417. Row nine: 72 x 64000 / 16000 = 288.
TEST(MpegHeader, RatesAndFrameLengthsPerVersionAndLayer) {
    struct Case {
        Header bytes;
        uint16_t bitRate;
        uint16_t sampleRate;
        uint16_t length;
        uint16_t paddedLength;
    };
    const Case cases[] = {
        {header(kMpeg1, kLayer1, 12, 0), 384, 44100, 417, 421},
        {header(kMpeg1, kLayer1, 14, 2), 448, 32000, 672, 676},
        {header(kMpeg1, kLayer2, 12, 1), 256, 48000, 768, 769},
        {header(kMpeg1, kLayer2, 14, 2), 384, 32000, 1728, 1729},
        {header(kMpeg1, kLayer3, 9, 0), 128, 44100, 417, 418},
        {header(kMpeg1, kLayer3, 14, 2), 320, 32000, 1440, 1441},
        {header(kMpeg2, kLayer1, 8, 0), 128, 22050, 278, 282},
        {header(kMpeg2, kLayer2, 8, 1), 64, 24000, 384, 385},
        {header(kMpeg2, kLayer3, 8, 2), 64, 16000, 288, 289},
        {header(kMpeg2, kLayer3, 1, 0), 8, 22050, 26, 27},
        {header(kMpeg25, kLayer1, 1, 0), 32, 11025, 139, 143},
        {header(kMpeg25, kLayer2, 14, 2), 160, 8000, 2880, 2881},
        {header(kMpeg25, kLayer3, 1, 1), 8, 12000, 48, 49},
    };
    for (const Case& c : cases) {
        MPEGFrame f = DecodeFrameHeader(c.bytes);
        SCOPED_TRACE(testing::Message() << "version " << int(f.VersionBits) << " layer "
                                        << int(f.LayerBits) << " index " << f.BitRateIndex);
        EXPECT_EQ(TableBitRate(f), c.bitRate);
        EXPECT_EQ(TableSampleRate(f), c.sampleRate);
        EXPECT_EQ(FrameBytes(f), c.length);
        f.PaddingFlag = true;
        EXPECT_EQ(FrameBytes(f), c.paddedLength);
    }
}

// A frame counts only if a second valid header stands exactly one frame length after it, here at 0
// + 417. `BlockOffset` is relative to the block passed in, not to a file.
TEST(MpegFrameSearch, FindsAConfirmedPair) {
    Block block{};
    put(block, 0, kCbr);
    put(block, kCbrFrameBytes, kCbr);
    MPEGFrame frame;
    VBRData vbr;
    ASSERT_TRUE(LocateFrame(block, frame, vbr));
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.BlockOffset, 0);
    EXPECT_EQ(frame.FrameLength, kCbrFrameBytes);
    EXPECT_EQ(frame.HeaderBytes, kCbr);
    EXPECT_FALSE(vbr.Present);
}

TEST(MpegFrameSearch, LoneSyncIsSkipped) {
    {
        // FF FF FF FB 90 00: the first two candidates fail the header test.
        Block block{};
        // Read from offset 0 or 1, the third byte is FF or FB, whose top four bits give bit rate
        // index 15. The real header starts at offset 2.
        put(block, 0, "\xFF\xFF"s);
        put(block, 2, kCbr);
        put(block, 2 + kCbrFrameBytes, kCbr);
        MPEGFrame frame;
        VBRData vbr;
        ASSERT_TRUE(LocateFrame(block, frame, vbr));
        EXPECT_EQ(frame.BlockOffset, 2);
    }
    {
        // A valid-looking header with nothing valid one frame later.
        Block block{};
        // The length decoded at offset 0 leads to offset 417, which holds zeros, so the search has
        // to go on to 50, whose follower stands at 467. Giving up at the first unconfirmed header
        // would miss it.
        put(block, 0, kCbr);
        put(block, 50, kCbr);
        put(block, 50 + kCbrFrameBytes, kCbr);
        MPEGFrame frame;
        VBRData vbr;
        ASSERT_TRUE(LocateFrame(block, frame, vbr));
        EXPECT_EQ(frame.BlockOffset, 50);
    }
}

TEST(MpegFrameSearch, FollowerNeedsOnlyToPassTheHeaderTest) {
    Block block{};
    put(block, 10, kCbr);
    // The follower differs in version, layer, rates, padding and mode, and the pair still counts:
    // the two headers are not compared with each other. The decoded fields come from the first
    // one.
    put(block, 10 + kCbrFrameBytes, header(kMpeg25, kLayer1, 3, 2, true, kMono));
    MPEGFrame frame;
    VBRData vbr;
    ASSERT_TRUE(LocateFrame(block, frame, vbr));
    EXPECT_EQ(frame.BlockOffset, 10);
    EXPECT_EQ(frame.VersionBits, kMpeg1);
}

// 1729 is half of the 3458-byte block, and that offset itself is still tried. Even at 2000 the
// follower would end at 2000 + 417 + 4 = 2421, well inside the block, so it is the limit on the
// start offset that rejects the last two.
TEST(MpegFrameSearch, StartOffsetsStopAt1729) {
    for (size_t at : {size_t(1728), size_t(1729), size_t(1730), size_t(2000)}) {
        Block block{};
        put(block, at, kCbr);
        put(block, at + kCbrFrameBytes, kCbr);
        MPEGFrame frame;
        VBRData vbr;
        EXPECT_EQ(LocateFrame(block, frame, vbr), at <= 1729) << at;
        EXPECT_EQ(frame.Found, at <= 1729);
    }
}

TEST(MpegFrameSearch, FollowerMustLieWhollyInsideTheBlock) {
    // 2880-byte frames: MPEG 2.5 Layer II, 160 kbit/s, 8000 Hz.
    const Header longFrame = header(kMpeg25, kLayer2, 14, 2);
    // Guards the offsets below, which are written out for this length.
    ASSERT_EQ(frameBytesOf(longFrame), 2880);
    {
        Block block{};
        // 574 + 2880 + 4 = 3458, the block size, so this is the last start offset at which a frame
        // of this length can be confirmed.
        put(block, 574, longFrame);
        put(block, 574 + 2880, longFrame); // ends exactly at the block's end
        MPEGFrame frame;
        VBRData vbr;
        EXPECT_TRUE(LocateFrame(block, frame, vbr));
        EXPECT_EQ(frame.BlockOffset, 574);
    }
    {
        // Only three bytes of the follower fit; zeros past the end would have
        // made it pass.
        Block block{};
        put(block, 575, longFrame);
        put(block, 575 + 2880, std::string(reinterpret_cast<const char*>(longFrame.data()), 3));
        MPEGFrame frame;
        VBRData vbr;
        EXPECT_FALSE(LocateFrame(block, frame, vbr));
    }
    {
        Block block{};
        // The follower would start at 3880, past the end of the block, so the search must not even
        // look at its first byte.
        put(block, 1000, longFrame);
        MPEGFrame frame;
        VBRData vbr;
        EXPECT_FALSE(LocateFrame(block, frame, vbr));
    }
}

TEST(MpegFrameSearch, VbrHeaderOffsetByVersionAndChannelMode) {
    struct Case {
        uint8_t version;
        uint8_t mode;
        size_t at;
        bool vbriMarker;
        bool present;
    };
    const Case cases[] = {
        {kMpeg1, 0, 36, false, true},     {kMpeg1, 1, 36, false, true},
        {kMpeg1, kMono, 21, false, true}, {kMpeg1, 0, 21, false, false},
        {kMpeg2, 0, 21, false, true},     {kMpeg2, kMono, 13, false, true},
        {kMpeg2, 0, 21, true, true},      {kMpeg2, kMono, 13, true, true},
        {kMpeg25, 2, 21, true, true},     {kMpeg25, kMono, 13, false, true},
        {kMpeg2, 0, 36, true, false},     {kMpeg1, 0, 36, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << int(c.version) << " mode " << int(c.mode) << " at " << c.at);
        // Frames of 208 bytes or more, so the header fits in the first one.
        const Header h = header(c.version, kLayer3, 8, 0, false, c.mode);
        const size_t length = frameBytesOf(h);
        Block block{};
        put(block, 0, h);
        put(block, length, h);
        // Goes in after both frame headers. The larger header ends at 36 + 128 = 164, so it leaves
        // the follower at 208 or later intact and the frame is still confirmed.
        put(block, c.at, c.vbriMarker ? vbri(77, 7700) : xing(77, 7700));
        MPEGFrame frame;
        VBRData vbr;
        ASSERT_TRUE(LocateFrame(block, frame, vbr));
        EXPECT_EQ(vbr.Present, c.present);
        if (c.present) {
            EXPECT_EQ(vbr.Marker, c.vbriMarker ? "VBRI" : "Xing");
            EXPECT_EQ(vbr.FrameCount, 77);
            EXPECT_EQ(vbr.ByteCount, 7700);
        }
    }
}

TEST(MpegVbrHeader, XingFieldsAtFixedOffsets) {
    Block block{};
    put(block, 100, xing(0x1234, 0xABCDEF, 0x4E, "LAME\0\0\x01\x02"s));
    const VBRData vbr = LocateVBRHeader(block, 100);
    EXPECT_TRUE(vbr.Present);
    EXPECT_EQ(vbr.Marker, "Xing");
    EXPECT_EQ(vbr.FrameCount, 0x1234);
    EXPECT_EQ(vbr.ByteCount, 0xABCDEF);
    EXPECT_EQ(vbr.Quality, 0x4E);
    EXPECT_EQ(vbr.EncoderTag, "LAME\0\0\x01\x02"s); // all 8 bytes, zeros included

    // The flags word does not matter; counts are signed.
    std::string noFlags = xing(0xFFFFFFFF, 0x80000000);
    // Clears the flags word at offset 4, and the counts are still read from offsets 8 and 12.
    put(noFlags, 4, be32(0));
    put(block, 100, noFlags);
    const VBRData odd = LocateVBRHeader(block, 100);
    EXPECT_TRUE(odd.Present);
    // All 32 bits set read as -1, and 0x80000000 as the lowest 32-bit value. Callers therefore
    // have to test for a count above zero, not just for a nonzero one.
    EXPECT_EQ(odd.FrameCount, -1);
    EXPECT_EQ(odd.ByteCount, INT32_MIN);
}

// Quality, byte count and frame count each get a different value, so mixing up two offsets shows.
// This header carries no encoder name, hence the empty tag.
TEST(MpegVbrHeader, VbriFields) {
    Block block{};
    put(block, 21, vbri(0x2000, 0x123456, 0x4B));
    const VBRData vbr = LocateVBRHeader(block, 21);
    EXPECT_TRUE(vbr.Present);
    EXPECT_EQ(vbr.Marker, "VBRI");
    EXPECT_EQ(vbr.FrameCount, 0x2000);
    EXPECT_EQ(vbr.ByteCount, 0x123456);
    EXPECT_EQ(vbr.Quality, 0x4B);
    EXPECT_EQ(vbr.EncoderTag, "");
}

TEST(MpegVbrHeader, NothingRecognised) {
    Block block{};
    // The marker is case-sensitive. The 0x7F filler makes the counts nonzero if they are filled in
    // without a recognised marker. The offsets tried include the block's last byte and one beyond
    // its end.
    put(block, 36, "xing"s + std::string(200, '\x7F'));
    for (size_t at :
         {size_t(0), size_t(36), size_t(37), kMpegBlockBytes - 1, kMpegBlockBytes + 5}) {
        const VBRData vbr = LocateVBRHeader(block, at);
        EXPECT_FALSE(vbr.Present) << at;
        EXPECT_EQ(vbr.Marker, "");
        EXPECT_EQ(vbr.FrameCount, 0);
        EXPECT_EQ(vbr.ByteCount, 0);
    }
    // A marker whose header would run past the bytes given is not read.
    put(block, kMpegBlockBytes - 20, "Xing"s);
    EXPECT_FALSE(LocateVBRHeader(block, kMpegBlockBytes - 20).Present);
    put(block, kMpegBlockBytes - 10, "VBRI"s);
    EXPECT_FALSE(LocateVBRHeader(block, kMpegBlockBytes - 10).Present);
}

// The first position tried is 3458 - 8 = 3450, and `limit` says how many further positions towards
// the start are tried. With 100 the last one is 3350, so the same place fails with 99. A limit
// beyond the block stops at offset 0, and a negative one allows no position at all. The match
// nearest the end wins; LAME returns eight bytes, zeros included, and GOGO just its four letters.
TEST(MpegEncoderMark, SearchedBackwardsFromTheLastEightBytes) {
    struct Place {
        size_t at;
        std::string what;
    };
    struct Case {
        std::vector<Place> places;
        int64_t limit;
        std::string mark;
    };
    const Case cases[] = {
        {{{3450, "LAME3.99"}}, 0, "LAME3.99"},
        {{{3450, "GOGO-xyz"}}, 0, "GOGO"},
        {{{3451, "LAME3.9"}}, 100, ""}, // would run past the block
        {{{3400, "LAME3.98"}, {3420, "GOGO"}}, 2085, "GOGO"},
        {{{3420, "LAME3.98"}, {3400, "GOGO"}}, 2085, "LAME3.98"},
        {{{3350, "LAME\0\x01xy"s}}, 100, "LAME\0\x01xy"s},
        {{{3350, "LAME3.97"}}, 99, ""}, // one position beyond the limit
        {{{0, "LAME3.90"}}, 100000, "LAME3.90"},
        {{{3450, "LAME3.99"}}, -1, ""},
    };
    for (const Case& c : cases) {
        Block block{};
        for (const Place& p : c.places) {
            put(block, p.at, p.what);
        }
        EXPECT_EQ(LocateEncoderMark(block, c.limit), c.mark)
            << c.places.front().at << " limit " << c.limit;
    }
}

// The plain case: no tags and no VBR header, so the bit rate comes from the header table and the
// duration from the size, 20 x 417 / 16000 = 0.52 s. The frames hold only zeros after their
// headers, so there is no encoder mark to find.
TEST_F(MpegAudio, ConstantBitRateFile) {
    const std::string bytes = cbrFrames(20);
    EXPECT_TRUE(read(bytes));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));
    EXPECT_TRUE(info.FirstFrame().Found);
    EXPECT_EQ(info.FirstFrame().BlockOffset, 0);
    EXPECT_EQ(info.FirstFrame().FrameLength, kCbrFrameBytes);
    EXPECT_FALSE(info.VBRHeader().Present);
    EXPECT_EQ(info.BitRate(), 128);
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.ChannelMode(), "Stereo");
    EXPECT_DOUBLE_EQ(info.Duration(), bytes.size() / kCbrBytesPerSecond);
    EXPECT_EQ(info.EncoderMark(), "");
}

TEST_F(MpegAudio, ChannelModeNames) {
    const char* names[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono"};
    for (uint8_t mode = 0; mode < 4; ++mode) {
        // Ten frames make 4170 bytes, enough for the 3458-byte end block. With fewer than nine,
        // `read` would return false.
        ASSERT_TRUE(read(frames(header(kMpeg1, kLayer3, 9, 0, false, mode), kCbrFrameBytes, 10)));
        EXPECT_EQ(info.ChannelMode(), names[mode]);
    }
}

TEST_F(MpegAudio, CodecNamesVersionAndLayer) {
    struct Case {
        uint8_t version, layer, bitRateIndex;
        const char* codec;
    };
    const Case cases[] = {
        {kMpeg1, kLayer3, 9, "MPEG-1 Layer 3"},    {kMpeg1, kLayer2, 9, "MPEG-1 Layer 2"},
        {kMpeg1, kLayer1, 4, "MPEG-1 Layer 1"},    {kMpeg2, kLayer3, 9, "MPEG-2 Layer 3"},
        {kMpeg2, kLayer2, 9, "MPEG-2 Layer 2"},    {kMpeg2, kLayer1, 4, "MPEG-2 Layer 1"},
        {kMpeg25, kLayer3, 8, "MPEG-2.5 Layer 3"},
    };
    for (const Case& c : cases) {
        const Header h = header(c.version, c.layer, c.bitRateIndex, 0);
        // Forty frames keep even the shortest ones here, 139 bytes, above the block size: 5560
        // bytes.
        ASSERT_TRUE(read(frames(h, frameBytesOf(h), 40)));
        ASSERT_TRUE(info.FirstFrame().Found) << c.codec;
        EXPECT_EQ(info.Codec(), c.codec);
    }
    // Without a frame the read still succeeds, and the codec name from the loop above must be
    // gone.
    ASSERT_TRUE(read(std::string(5000, '\0')));
    EXPECT_EQ(info.Codec(), "");
}

TEST_F(MpegAudio, Id3v1TagIsNotCountedAsAudio) {
    const std::string audio = cbrFrames(20);
    std::string tagged = audio + kId3v1;
    ASSERT_TRUE(read(tagged));
    EXPECT_TRUE(info.ID3v1Tag().Present());
    const double withTag = info.Duration();

    // Changing one letter of the marker keeps the file size equal, so the two durations can differ
    // only by the 128 bytes now counted as audio: 128 / 16000 = 0.008 s.
    tagged[audio.size()] = 'X'; // same size, no longer a tag
    ASSERT_TRUE(read(tagged));
    EXPECT_FALSE(info.ID3v1Tag().Present());
    const double withoutTag = info.Duration();

    EXPECT_DOUBLE_EQ(withTag, audio.size() / kCbrBytesPerSecond);
    EXPECT_DOUBLE_EQ(withoutTag - withTag, 128 / kCbrBytesPerSecond);
}

TEST_F(MpegAudio, AudioStartsAfterTheId3v2Tag) {
    // 100 junk bytes between the tag and the first frame.
    const std::string tag = id3v2(1000);
    const std::string bytes = tag + std::string(100, '\x11') + cbrFrames(20);
    ASSERT_TRUE(read(bytes));
    EXPECT_EQ(info.ID3v2Tag().TagSize(), 1000);
    // Counted from the end of the tag, not from the start of the file. The duration leaves out
    // both the 1000 tag bytes and these 100.
    EXPECT_EQ(info.FirstFrame().BlockOffset, 100);
    EXPECT_DOUBLE_EQ(info.Duration(), (bytes.size() - 1000 - 100) / kCbrBytesPerSecond);
    EXPECT_TRUE(info.Valid());
}

TEST_F(MpegAudio, MiddleOfTheFileIsSearchedWhenTheFirstBlockHasNoFrame) {
    // A 1010-byte tag, then 2500 bytes without frames, then 40 frames: the first
    // block [1010, 4468) has frames only past its search range.
    const std::string bytes = id3v2(1010) + std::string(2500, '\0') + cbrFrames(40);
    // The offsets worked out below depend on this size: 1010 + 2500 + 40 x 417.
    ASSERT_EQ(bytes.size(), 20190u);
    ASSERT_TRUE(read(bytes));
    ASSERT_TRUE(info.FirstFrame().Found);
    // The second block starts at (20190 - 1010) / 2 = 9590 from the start of
    // the file; the next frame start is 3510 + 15 x 417 = 9765.
    EXPECT_EQ(info.FirstFrame().BlockOffset, 175);
    // `BlockOffset` counts from the start of whichever block the frame was found in, so 175 is
    // what gets subtracted here besides the tag: 19005 / 16000 = 1.19 s.
    EXPECT_DOUBLE_EQ(info.Duration(), (20190 - 1010 - 175) / kCbrBytesPerSecond);
    EXPECT_TRUE(info.Valid());
}

TEST_F(MpegAudio, ShortFirstBlockIsNotFollowedByAMiddleSearch) {
    // 3251 bytes: the whole file fits in the first block, and its frames start
    // past the search range.
    const std::string bytes = std::string(2000, '\0') + cbrFrames(3);
    // True although the file is shorter than the 3458-byte end block: with no frame found, that
    // block is not needed. `FileShorterThanTheEndBlockFailsYetKeepsItsFrame` covers the case where
    // a frame was found.
    EXPECT_TRUE(read(bytes));
    expectReset();
}

// With a usable frame count, bit rate and duration come from the header and not from the file
// size. The stream holds only 30 frames but claims 1000, so the expected 1152 x 1000 / 44100 =
// 26.1 s cannot come from its length.
TEST_F(MpegAudio, XingHeaderGivesVariableBitRateAndDuration) {
    std::string bytes = cbrFrames(30);
    put(bytes, 36, xing(1000, 1000 * 417, 57, "LAME3.99"));
    put(bytes, bytes.size() - 8, "LAME3.98"); // not looked for with a VBR header
    ASSERT_TRUE(read(bytes));
    EXPECT_TRUE(info.VBRHeader().Present);
    EXPECT_EQ(info.VBRHeader().Marker, "Xing");
    EXPECT_EQ(info.VBRHeader().Quality, 57);
    EXPECT_EQ(info.VBRHeader().EncoderTag, "LAME3.99");
    EXPECT_EQ(info.BitRate(), 128); // 417 x 44100 / 144 / 1000 = 127.7
    EXPECT_DOUBLE_EQ(info.Duration(), 144.0 * 1000 * 8 / 44100);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.EncoderMark(), "");
}

// A header that is present but has no positive frame count cannot give a duration, since the
// average would divide by that count. The bit rate then comes from the frame header and the
// duration from the 12510 bytes of the file.
TEST_F(MpegAudio, XingWithoutFramesFallsBackToConstantBitRate) {
    for (uint32_t frameCount : {0u, 0x80000000u}) { // zero and negative counts
        std::string bytes = cbrFrames(30);
        put(bytes, 36, xing(frameCount, 999999));
        put(bytes, bytes.size() - 8, "LAME3.98");
        ASSERT_TRUE(read(bytes));
        EXPECT_TRUE(info.VBRHeader().Present);
        EXPECT_EQ(info.BitRate(), 128);
        EXPECT_DOUBLE_EQ(info.Duration(), bytes.size() / kCbrBytesPerSecond);
        EXPECT_TRUE(info.Valid());
        EXPECT_EQ(info.EncoderMark(), ""); // a header was recognised, so no search
    }
}

TEST_F(MpegAudio, VbriHeaderInMpeg2) {
    struct Case {
        uint8_t mode;
        size_t at;
    };
    for (const Case& c : {Case{0, 21}, Case{kMono, 13}}) {
        // MPEG 2 Layer III, 64 kbit/s, 22050 Hz: 208-byte frames.
        const Header h = header(kMpeg2, kLayer3, 8, 0, false, c.mode);
        ASSERT_EQ(frameBytesOf(h), 208);
        std::string bytes = frames(h, 208, 30);
        put(bytes, c.at, vbri(500, 500 * 208));
        ASSERT_TRUE(read(bytes));
        EXPECT_TRUE(info.VBRHeader().Present) << c.at;
        EXPECT_EQ(info.VBRHeader().Marker, "VBRI");
        EXPECT_EQ(info.BitRate(), 64); // 208 x 22050 / 72 / 1000 = 63.7
        EXPECT_EQ(info.SampleRate(), 22050);
        // An MPEG 2 Layer III frame holds 72 x 8 = 576 samples, half as many as in MPEG 1, which
        // makes 13.06 s for 500 frames.
        EXPECT_DOUBLE_EQ(info.Duration(), 72.0 * 500 * 8 / 22050);
        EXPECT_TRUE(info.Valid());
    }
}

// The exact halves separate the rounding rules: 100.5 must give 100 and 101.5 must give 102, while
// rounding halves up would give 101 for the first. A byte count of 0 with a positive frame count
// gives bit rate 0 and does not fall back to the table.
TEST_F(MpegAudio, VariableBitRateRoundsHalfToEvenAndSubtractsPadding) {
    // MPEG 1 Layer III at 48000 Hz: bit rate = (bytes per frame - padding) / 3.
    struct Case {
        bool padded;
        uint32_t byteCount; // over 2 frames
        uint16_t bitRate;
    };
    const Case cases[] = {
        {false, 603, 100}, // 301.5 / 3 = 100.5
        {false, 609, 102}, // 304.5 / 3 = 101.5
        {false, 605, 101}, // 302.5 / 3 = 100.83
        {true, 605, 100},  // (302.5 - 1) / 3 = 100.5
        {false, 0, 0},
    };
    for (const Case& c : cases) {
        const Header h = header(kMpeg1, kLayer3, 9, 1, c.padded);
        const size_t length = frameBytesOf(h);
        std::string bytes = frames(h, length, 12);
        put(bytes, 36, xing(2, c.byteCount));
        ASSERT_TRUE(read(bytes));
        EXPECT_EQ(info.BitRate(), c.bitRate) << c.byteCount << (c.padded ? " padded" : "");
    }
}

// Both bit rate limits are inclusive. A frame here lasts 1152 / 48000 = 0.024 s, so five frames
// pass the minimum length and four do not. The Xing header carries the values under test, which
// allows bit rates such as 7 and 449 that no frame header can express.
TEST_F(MpegAudio, ValidNeedsBitRate8To448AndATenthOfASecond) {
    struct Case {
        uint32_t frameCount;
        uint32_t kbits; // bytes per frame = 3 x kbits at 48000 Hz
        bool valid;
    };
    const Case cases[] = {
        {1000, 8, true},    {1000, 7, false}, {1000, 448, true},
        {1000, 449, false}, {5, 128, true}, // 0.12 s
        {4, 128, false},                    // 0.096 s
    };
    for (const Case& c : cases) {
        std::string bytes = frames(header(kMpeg1, kLayer3, 9, 1), 384, 12);
        // Average bytes per frame x 48000 / 144 / 1000 is the bytes divided by 3, so three bytes
        // per frame are needed for each kbit/s.
        put(bytes, 36, xing(c.frameCount, c.frameCount * c.kbits * 3));
        ASSERT_TRUE(read(bytes));
        EXPECT_EQ(info.BitRate(), c.kbits);
        EXPECT_EQ(info.Valid(), c.valid) << c.frameCount << " frames at " << c.kbits;
    }
    // The table's extremes are valid too.
    ASSERT_TRUE(read(frames(header(kMpeg1, kLayer1, 14, 1), 448, 40))); // 448-byte frames
    EXPECT_EQ(info.BitRate(), 448);
    EXPECT_TRUE(info.Valid());
    ASSERT_TRUE(read(frames(header(kMpeg2, kLayer3, 1, 1), 24, 300))); // 24-byte frames
    EXPECT_EQ(info.BitRate(), 8);
    EXPECT_TRUE(info.Valid());
}

// Distances count from the end of the audio, so the marks go in before the ID3v1 tag is added and
// the search has to skip that tag. Distance 8 is the first position tried, and 2085 bytes further
// back is the last. A mark 4 bytes from the end has no room for the eight bytes and is not found.
TEST_F(MpegAudio, EncoderMarkNearTheEndOfTheAudio) {
    struct Case {
        bool id3v1;
        std::vector<std::pair<size_t, std::string>>
            fromEnd; // distance of the mark from the audio end
        std::string mark;
    };
    const Case cases[] = {
        {true, {{8, "LAME3.99"}}, "LAME3.99"},
        {false, {{8, "LAME3.99"}}, "LAME3.99"},
        {true, {{108, "LAME3.97"}, {58, "GOGO"}}, "GOGO"},
        {true, {{58, "LAME3.97"}, {108, "GOGO"}}, "LAME3.97"},
        // The search covers five frame lengths (2085 bytes) of positions.
        {true, {{8 + 2085, "LAME3.96"}}, "LAME3.96"},
        {true, {{8 + 2086, "LAME3.96"}}, ""},
        {true, {{4, "LAME"}}, ""},
    };
    for (const Case& c : cases) {
        std::string bytes = cbrFrames(20);
        for (const auto& [distance, what] : c.fromEnd) {
            put(bytes, bytes.size() - distance, what);
        }
        if (c.id3v1) {
            bytes += kId3v1;
        }
        EXPECT_TRUE(read(bytes));
        EXPECT_EQ(info.EncoderMark(), c.mark) << c.fromEnd.front().first;
    }
}

// The block searched for the encoder mark has to fit before the ID3v1 tag. When it does not,
// `Read` returns false but leaves the frame, the tags and the duration in place, so false alone
// does not mean that `info` is empty.
TEST_F(MpegAudio, FileShorterThanTheEndBlockFailsYetKeepsItsFrame) {
    // 4 frames: 1668 bytes, 0.104 s.
    EXPECT_FALSE(read(cbrFrames(4)));
    EXPECT_TRUE(info.FirstFrame().Found);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.EncoderMark(), "");
    EXPECT_DOUBLE_EQ(info.Duration(), 1668 / kCbrBytesPerSecond);

    // 3464 bytes are enough without a tag, not with one.
    std::string bytes = cbrFrames(8) + kId3v1;
    // 8 x 417 = 3336 bytes of audio are fewer than the 3458 needed. Once the marker is spoilt, all
    // 3464 bytes count as audio and the read succeeds.
    EXPECT_FALSE(read(bytes));
    EXPECT_TRUE(info.Valid());
    EXPECT_TRUE(info.ID3v1Tag().Present());
    bytes[cbrFrames(8).size()] = 'X';
    EXPECT_TRUE(read(bytes));
    EXPECT_TRUE(info.Valid());
}

TEST_F(MpegAudio, FrameConfirmedInsideTheId3v1TagGivesNoNegativeDuration) {
    // 48-byte frames whose headers sit in the title and album fields of the
    // tag: the audio before the tag is shorter than the frame's offset.
    const Header h = header(kMpeg25, kLayer3, 1, 1);
    std::string bytes = std::string(72, '\0') + kId3v1;
    put(bytes, 100, std::string(h.begin(), h.end()));
    put(bytes, 148, std::string(h.begin(), h.end()));
    EXPECT_FALSE(read(bytes)); // too short for the end block
    ASSERT_TRUE(info.FirstFrame().Found);
    EXPECT_EQ(info.FirstFrame().BlockOffset, 100);
    // 72 bytes of audio minus the offset of 100 would give -28 bytes, so the duration stops at
    // zero. `Valid` then fails on the length, although a frame was found.
    EXPECT_EQ(info.Duration(), 0.0);
    EXPECT_FALSE(info.Valid());
}

TEST_F(MpegAudio, NoFrameResetsEverythingTagsIncluded) {
    std::string bytes = id3v2(200) + std::string(5000, '\x55') + kId3v1;
    // Both tags in this file are well formed, but with no frame found they are dropped together
    // with the file size, as `expectReset` checks.
    EXPECT_TRUE(read(bytes));
    expectReset();

    // A sync pattern without a follower anywhere.
    bytes = std::string(5000, '\0');
    put(bytes, 100, "\xFF\xFB\x90\x00"s);
    // 100 bytes into the second block, which starts at 5000 / 2 = 2500. Both searches thus meet a
    // valid header whose follower position holds zeros.
    put(bytes, 2600, "\xFF\xFB\x90\x00"s);
    EXPECT_TRUE(read(bytes));
    expectReset();
}

TEST_F(MpegAudio, TooShortForTheTagsFails) {
    // Frames of 48 bytes (MPEG 2.5 Layer III, 8 kbit/s, 12000 Hz): two fit in
    // 100 bytes, but a file under 128 bytes cannot hold the ID3v1 block.
    const std::string tiny = frames(header(kMpeg25, kLayer3, 1, 1), 48, 2) + "1234";
    // Failing on the tag block comes before any frame search, so the two frames are not reported
    // and even the file size reads 0.
    EXPECT_FALSE(read(tiny));
    expectReset();
    EXPECT_FALSE(read("\xFF\xFB\x90\x00\xFF"s));
    expectReset();
    EXPECT_FALSE(read(""));
    expectReset();
}

TEST_F(MpegAudio, EachReadStartsFromAReset) {
    ASSERT_TRUE(read(id3v2(50) + cbrFrames(20) + kId3v1));
    ASSERT_TRUE(info.Valid());
    ASSERT_TRUE(info.ID3v2Tag().Present());
    // The second input has neither tags nor frames, so a value that outlived the first read would
    // show in `expectReset`.
    EXPECT_TRUE(read(std::string(4000, '\x42')));
    expectReset();
}

TEST_F(MpegAudio, ReadsAFileByName) {
    const std::string path = testing::TempDir() + "/mpeg-by-name.mp3";
    const std::string bytes = id3v2(300) + cbrFrames(25) + kId3v1;
    {
        // The braces around the stream close it, which writes out its buffer before the file is
        // opened for reading.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    EXPECT_TRUE(info.Read(path));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.FileSize(), int64_t(bytes.size()));
    EXPECT_EQ(info.ID3v2Tag().TagSize(), 300);
    EXPECT_TRUE(info.ID3v1Tag().Present());
    EXPECT_DOUBLE_EQ(info.Duration(), 25 * 417 / kCbrBytesPerSecond);
    std::remove(path.c_str());

    // The file has just been removed, so opening it fails. The failure must clear the results of
    // the good read above and not leave them standing.
    EXPECT_FALSE(info.Read(path));
    expectReset();
}

TEST_F(MpegAudio, FilesBeyond2GiBKeepAPositiveDuration) {
    // The 64-bit first factor keeps the product from overflowing. Cut to 32 bits, 3000000000 would
    // turn into -1294967296 and make the duration negative; the right one is 187500 s.
    const int64_t size = int64_t(3) * 1000 * 1000 * 1000;
    EndlessCbrSource source(size);
    ASSERT_TRUE(info.Read(source));
    EXPECT_EQ(info.FileSize(), size);
    EXPECT_TRUE(info.Valid());
    EXPECT_DOUBLE_EQ(info.Duration(), size / kCbrBytesPerSecond);
}

TEST_F(MpegAudio, DamagedInputNeverCrashesAndStaysConsistent) {
    // The result of `read` is ignored because damaged input may give either. What has to hold is
    // that the values agree with each other: without a frame everything is reset, the duration is
    // not negative, and a valid file has a bit rate from 8 to 448.
    const auto check = [this](const std::string& bytes) {
        read(bytes);
        if (!info.FirstFrame().Found) {
            EXPECT_FALSE(info.Valid());
            EXPECT_EQ(info.Duration(), 0.0);
            EXPECT_EQ(info.ChannelMode(), "Unknown");
            EXPECT_EQ(info.FileSize(), 0);
        }
        EXPECT_GE(info.Duration(), 0.0);
        if (info.Valid()) {
            EXPECT_GE(info.BitRate(), 8);
            EXPECT_LE(info.BitRate(), 448);
        }
    };
    // Every cut of a tagged file.
    std::string whole = id3v2(300) + cbrFrames(12);
    put(whole, 300 + 36, xing(12, 12 * 417));
    whole += kId3v1;
    // The step of 37 gives 147 cuts from 0 to 5402 of the 5432 bytes. They fall inside the ID3v2
    // tag, the Xing header, the frames and the ID3v1 tag.
    for (size_t n = 0; n <= whole.size(); n += 37) {
        check(whole.substr(0, n));
    }
    // Random bytes rich in sync patterns.
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(std::uniform_int_distribution<size_t>(0, 9000)(rng), '\0');
        for (char& c : bytes) {
            const uint32_t r = rng();
            // About one byte in eight becomes 0xFF, the first byte of a sync. The others come from
            // bits 8 to 15, so they do not depend on the three bits tested.
            c = (r & 7) == 0 ? '\xFF' : char(r >> 8);
        }
        check(bytes);
    }
}

namespace {

// A Xing or Info header with the fields `flags` names, then a LAME tag's
// first 19 bytes: encoder, revision, lowpass, peak, radio and audiophile
// gain fields.
std::string lameTagged(const char* marker, uint32_t flags, const std::string& encoder,
                       uint32_t peak, uint16_t radio, uint16_t audiophile) {
    std::string out = marker + be32(flags);
    // A field whose flag is clear takes no room at all, so the tag moves: it starts at offset 120
    // with flags 0x0F, at 16 with 0x03 and at 8 with 0.
    out += (flags & 1) ? be32(100) : "";
    out += (flags & 2) ? be32(40000) : "";
    out += (flags & 4) ? std::string(100, '\x01') : "";
    out += (flags & 8) ? be32(57) : "";
    // `encoder` must be nine characters long, hence the trailing space some callers add. Revision
    // and lowpass take one byte each, which puts the peak at offset 11 of the tag and the gains at
    // 15 and 17.
    out += encoder + "\x01\x6E"s + be32(peak);
    out += char(radio >> 8);
    out += char(radio & 0xFF);
    out += char(audiophile >> 8);
    out += char(audiophile & 0xFF);
    return out + std::string(17, '\0');
}

// name code, originator, sign, tenths of a dB.
uint16_t gainField(uint16_t name, uint16_t originator, bool negative, uint16_t tenths) {
    // Three bits of name code, three of originator, one for the sign and nine for the value. (1,
    // 3, true, 92) gives 0x2000 + 0x0C00 + 0x0200 + 0x5C = 0x2E5C, or -9.2 dB. `tenths` must not
    // exceed 511, or it would spill into the sign bit.
    return uint16_t((name << 13) | (originator << 10) | (negative ? 1 << 9 : 0) | tenths);
}

} // namespace

// The first gain field must carry name code 1 and the second 2, each with a nonzero originator. A
// gain of 0 with an originator is a real 0.0 dB, while a peak of 0 means none. 51.0 dB is accepted
// and 51.1 is not. An encoder name other than LAME or Lavc makes the whole tag void, its peak
// included.
TEST(MpegLameTag, FieldsWhereverTheHeaderFlagsPutThem) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<double> trackGain, trackPeak, albumGain;
    };
    // The peak is a fixed-point number with 23 fraction bits: 1 << 23, or 8388608, stands for 1.0.
    const uint32_t kFullScaleHalf = 1u << 22; // 0.5
    const Case cases[] = {
        {"every Xing field (as lame writes them)",
         lameTagged("Info", 0x0F, "LAME3.100", 0x003CFC54, gainField(1, 3, true, 92), 0), -9.2,
         0x003CFC54 / 8388608.0, std::nullopt},
        {"frame and byte counts only",
         lameTagged("Xing", 0x03, "LAME3.99r", kFullScaleHalf, gainField(1, 1, false, 35),
                    gainField(2, 2, true, 510)),
         3.5, 0.5, -51.0},
        {"no optional field",
         lameTagged("Xing", 0, "LAME3.98 ", 0, gainField(1, 3, false, 0),
                    gainField(2, 5, false, 123)),
         0.0, std::nullopt, 12.3},
        {"ffmpeg's encoder string",
         lameTagged("Info", 0x0F, "Lavc59.37", kFullScaleHalf, gainField(1, 3, true, 10), 0), -1.0,
         0.5, std::nullopt},
        // Beyond the gains any tag may carry: 51.1 dB.
        {"gain beyond 51 dB",
         lameTagged("Info", 0x0F, "LAME3.100", 0, gainField(1, 3, false, 511),
                    gainField(2, 3, true, 511)),
         std::nullopt, std::nullopt, std::nullopt},
        // Fields not set (originator 0), or a name code in the wrong place.
        {"unset fields",
         lameTagged("Info", 0x0F, "LAME3.100", 0, gainField(1, 0, true, 92),
                    gainField(2, 0, false, 5)),
         std::nullopt, std::nullopt, std::nullopt},
        {"swapped name codes",
         lameTagged("Info", 0x0F, "LAME3.100", 0, gainField(2, 3, true, 92),
                    gainField(1, 3, false, 5)),
         std::nullopt, std::nullopt, std::nullopt},
        {"another encoder",
         lameTagged("Info", 0x0F, "GOGO1.23 ", kFullScaleHalf, gainField(1, 3, true, 92), 0),
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block block{};
        put(block, 36, c.bytes);
        const TReplayGain gain = LocateLameReplayGain(block, 36);
        // Compared exactly, without a tolerance, so the decoded value must be the same double as
        // the literal. Dividing the tenths by 10.0 ensures that; multiplying by 0.1 may be off in
        // the last digit.
        EXPECT_EQ(gain.TrackGainDb, c.trackGain);
        EXPECT_EQ(gain.TrackPeak, c.trackPeak);
        EXPECT_EQ(gain.AlbumGainDb, c.albumGain);
        EXPECT_FALSE(gain.AlbumPeak);
    }
}

// The tag must lie wholly inside the bytes given, wherever the flags send it.
TEST(MpegLameTag, NeverReadsPastTheFrameBytes) {
    const std::string full =
        lameTagged("Info", 0x0F, "LAME3.100", 1u << 22, gainField(1, 3, true, 92), 0);
    // 8 bytes of marker and flags, 112 of optional fields, then the 19 tag bytes up to the end of
    // the second gain field. The zeros after that are not required.
    const size_t needed = 120 + 19;
    for (size_t size : {size_t(0), size_t(4), size_t(8), needed - 1, needed}) {
        SCOPED_TRACE(size);
        // Holds exactly `size` bytes, so a read beyond the limit leaves the vector instead of
        // landing in spare data. Sizes 4 and 8 end right after the marker and right after the
        // flags.
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + std::ptrdiff_t(size));
        const TReplayGain gain = LocateLameReplayGain(bytes, 0);
        EXPECT_EQ(gain.Empty(), size < needed);
    }
    Block block{};
    // An offset past the end gives an empty result, with no need for the caller to check it first.
    EXPECT_TRUE(LocateLameReplayGain(block, kMpegBlockBytes + 10).Empty());
}

// In a whole file: the LAME figures count only when neither tag has any.
TEST_F(MpegAudio, LameFiguresOnlyWithoutTagFigures) {
    std::ifstream in(std::string(CADENZO_MEDIA_DIR) + "/gain-lame.mp3", std::ios::binary);
    const std::string lame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(lame.size(), 1000u);
    MemorySource plain(lame);
    // A local object that hides the fixture's `info`; both reads in this test go into it.
    TMpegAudioInfo info;
    info.Read(plain);
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.ReplayGain().TrackGainDb, -9.2);
    EXPECT_EQ(info.ReplayGain(), info.LameReplayGain());

    // An ID3v2 tag with an album gain in front: its figures alone.
    std::string frame = "\0REPLAYGAIN_ALBUM_GAIN\0-1.5 dB"s;
    // The 30-byte frame and its 10-byte header make 40, below 128, so the last of the four size
    // bytes is enough. A text that took the sum past 127 would need the seven-bit split that
    // `id3v2` does.
    std::string tag = "ID3\x03\0\0\0\0\0"s + char(10 + frame.size()) + "TXXX" +
                      be32(uint32_t(frame.size())) + "\0\0"s + frame;
    const std::string tagged = tag + lame;
    MemorySource taggedSource(tagged);
    info.Read(taggedSource);
    ASSERT_TRUE(info.Valid());
    EXPECT_EQ(info.LameReplayGain().TrackGainDb, -9.2);
    // The two sources are not merged: the album gain in the tag is enough to hide the LAME track
    // gain, which `LameReplayGain` still returns.
    EXPECT_FALSE(info.ReplayGain().TrackGainDb);
    EXPECT_EQ(info.ReplayGain().AlbumGainDb, -1.5);
    // The separate function reads the same source again and must apply the same preference as the
    // full read.
    EXPECT_EQ(ReadMpegReplayGain(taggedSource), info.ReplayGain());
}
