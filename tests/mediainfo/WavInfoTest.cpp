/*
 * Checks the WAV reader against headers built in memory, then against real files. WavHeader holds
 * the fields as a test wants them, build() lays them out as bytes, and readInto() passes these to
 * TWavInfo through a MemorySource. Two results are kept apart throughout: Read() tells whether the
 * header could be read, Valid() whether it describes an accepted WAV file. Many tests reuse one
 * TWavInfo after a good read, so figures left over from it would show up in expectReset().
 */
#include "mediainfo/WavInfo.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace cadenzo::mediainfo;

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe one second of 16-bit stereo at 44100 Hz. A test changes the one field it
// is about and leaves the rest valid, so that a rejection can be put down to that field.
struct WavHeader {
    const char* riff = "RIFF";
    const char* wave = "WAVE";
    const char* fmt = "fmt ";
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    // The RIFF size leaves out the first 8 bytes of the file, so 36 of the 44 header bytes count,
    // plus 44100 frames of 4 bytes.
    uint32_t riffSize = 36 + 44100 * 4;
    uint16_t formatTag = 1; // PCM

    // The canonical 44-byte header, optionally followed by some sample bytes.
    Bytes build(size_t sampleBytes = 0) const {
        // Sample bytes lengthen the buffer but do not touch riffSize, so the sizes a header claims
        // and the bytes really present can differ.
        Bytes h(44 + sampleBytes, 0x80); // every header byte is set below
        std::memcpy(&h[0], riff, 4);
        put32(h, 4, riffSize);
        std::memcpy(&h[8], wave, 4);
        std::memcpy(&h[12], fmt, 4);
        put32(h, 16, 16);
        put16(h, 20, formatTag);
        put16(h, 22, channels);
        put32(h, 24, sampleRate);
        const uint32_t blockAlign = channels * bitsPerSample / 8;
        put32(h, 28, sampleRate * blockAlign);
        put16(h, 32, uint16_t(blockAlign));
        put16(h, 34, bitsPerSample);
        std::memcpy(&h[36], "data", 4);
        // Unsigned arithmetic wraps for a RIFF size under 36: 20 gives a data size of 0xFFFFFFF0.
        // The duration cases below include such headers and expect 0.
        put32(h, 40, riffSize - 36);
        return h;
    }

    static void put16(Bytes& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    static void put32(Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = uint8_t(v >> (8 * i));
        }
    }
};

// The state a rejected or failed read must leave behind, whatever the object held before.
void expectReset(const TWavInfo& info) {
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.Channels(), 0);
    EXPECT_EQ(info.SampleRate(), 0);
    EXPECT_EQ(info.BitsPerSample(), 0);
    EXPECT_EQ(info.FileSize(), 0);
    EXPECT_EQ(info.Duration(), 0.0);
}

bool readInto(TWavInfo& info, const Bytes& bytes) {
    MemorySource source(bytes);
    return info.Read(source);
}

TEST(WavInfo, AcceptsOneOrTwoChannelsOnly) {
    // 258 is 0x0102, whose low byte is 2; it would pass as stereo if the upper byte of the field
    // were dropped.
    for (uint16_t channels : {0, 1, 2, 3, 6, 258}) {
        WavHeader h;
        h.channels = channels;
        TWavInfo info;
        ASSERT_TRUE(readInto(info, h.build()));
        SCOPED_TRACE(channels);
        if (channels == 1 || channels == 2) {
            EXPECT_TRUE(info.Valid());
            EXPECT_EQ(info.Channels(), channels);
            EXPECT_EQ(info.SampleRate(), 44100);
            EXPECT_EQ(info.BitsPerSample(), 16);
            // The source holds 44 bytes, yet the size is 176444: it is the RIFF size plus 8, not
            // the length of the source.
            EXPECT_EQ(info.FileSize(), 44 + 44100 * 4);
        } else {
            expectReset(info);
        }
    }
}

TEST(WavInfo, IdentifiersAreComparedExactly) {
    struct Case {
        const char* riff;
        const char* wave;
        const char* fmt;
    };
    // Each identifier needs at least four characters, as build() copies four bytes whatever the
    // text. "fmt\0" differs from the real one in its last byte alone.
    const Case cases[] = {
        {"RIFX", "WAVE", "fmt "}, {"riff", "WAVE", "fmt "}, {"RIFF", "wave", "fmt "},
        {"RIFF", "AVI ", "fmt "}, {"RIFF", "WAVE", "FMT "}, {"RIFF", "WAVE", "fmt\0"},
        {"RIFF", "WAVE", "data"},
    };
    TWavInfo info;
    for (const Case& c : cases) {
        // A good read first, so a reset that is forgotten would show.
        ASSERT_TRUE(readInto(info, WavHeader{}.build()));
        ASSERT_TRUE(info.Valid());
        WavHeader h;
        h.riff = c.riff;
        h.wave = c.wave;
        h.fmt = c.fmt;
        // The explicit length keeps the zero byte of "fmt\0" in the trace.
        SCOPED_TRACE(std::string(c.riff, 4) + std::string(c.wave, 4) + std::string(c.fmt, 4));
        EXPECT_TRUE(readInto(info, h.build()));
        expectReset(info);
    }
}

TEST(WavInfo, DurationFromTheRiffSize) {
    struct Case {
        uint16_t channels;
        uint32_t sampleRate;
        uint16_t bits;
        uint32_t riffSize;
        uint32_t keptRate;
        int64_t fileSize;
        double duration;
    };
    // The duration is (riffSize - 36) * 8 / rate / bits / channels: the second row gives 4000 * 8
    // / 8000 / 8 / 1 = 0.5 s. The file size is riffSize + 8 in 64 bits, so 0xFFFFFFFF becomes
    // 0x100000007. A RIFF size under 36 would make the duration negative and has to give 0.
    const Case cases[] = {
        {2, 44100, 16, 36 + 44100 * 4, 44100, 44 + 44100 * 4, 1.0},
        {1, 8000, 8, 36 + 4000, 8000, 44 + 4000, 0.5},
        {2, 48000, 16, 36 + 48000, 48000, 44 + 48000, 0.25},
        {2, 44100, 16, 36, 44100, 44, 0.0},
        // Rates above 65535 Hz are kept whole.
        {2, 96000, 16, 36 + 96000 * 4, 96000, 44 + 96000 * 4, 1.0},
        {2, 65536, 16, 36 + 1000, 65536, 44 + 1000, 1000.0 * 8 / 65536 / 16 / 2},
        // Figures that cannot give a duration give 0 rather than failing.
        {2, 0, 16, 36 + 1000, 0, 44 + 1000, 0.0},
        {2, 44100, 0, 36 + 1000, 44100, 44 + 1000, 0.0},
        {2, 44100, 256, 36 + 1000, 44100, 44 + 1000, 0.0}, // low byte 0
        {2, 44100, 16, 20, 44100, 28, 0.0},
        {2, 44100, 16, 0, 44100, 8, 0.0},
        // The largest RIFF size does not wrap around.
        {2, 44100, 16, 0xFFFFFFFF, 44100, 0x100000007LL,
         (0xFFFFFFFFLL - 36) * 8.0 / 44100 / 16 / 2},
    };
    for (const Case& c : cases) {
        WavHeader h;
        h.channels = c.channels;
        h.sampleRate = c.sampleRate;
        h.bitsPerSample = c.bits;
        h.riffSize = c.riffSize;
        TWavInfo info;
        ASSERT_TRUE(readInto(info, h.build()));
        SCOPED_TRACE(testing::Message()
                     << c.sampleRate << " Hz, " << c.bits << " bits, RIFF " << c.riffSize);
        EXPECT_TRUE(info.Valid());
        EXPECT_EQ(info.SampleRate(), c.keptRate);
        EXPECT_EQ(info.FileSize(), c.fileSize);
        EXPECT_DOUBLE_EQ(info.Duration(), c.duration);
        EXPECT_GE(info.Duration(), 0.0);
    }
}

TEST(WavInfo, CodecByFormatTag) {
    struct Case {
        uint16_t tag;
        Bytes subFormat; // what follows the 44 bytes
        uint16_t kept;
        const char* codec;
    };
    // Two bytes of the sub-format are enough to name the coding. With one or none the tag stays
    // 0xFFFE, and the read still succeeds because the 44 bytes are whole.
    const Case cases[] = {
        {1, {}, 1, "PCM"},
        {3, {}, 3, "IEEE float"},
        {6, {}, 6, "A-law"},
        {7, {}, 7, "mu-law"},
        {2, {}, 2, "ADPCM"},
        {0x11, {}, 0x11, "IMA ADPCM"},
        {0x55, {}, 0x55, "WAVE format 0x0055"},
        // The extensible format names its coding in its sub-format GUID.
        {0xFFFE, {0x01, 0x00, 0x00, 0x00}, 1, "PCM"},
        {0xFFFE, {0x03, 0x00}, 3, "IEEE float"},
        {0xFFFE, {0x03}, 0xFFFE, "WAVE format 0xFFFE"}, // cut off after the header
        {0xFFFE, {}, 0xFFFE, "WAVE format 0xFFFE"},
    };
    for (const Case& c : cases) {
        WavHeader h;
        h.formatTag = c.tag;
        Bytes bytes = h.build();
        // The format data starts at byte 20 and the sub-format lies 24 bytes into it, so it begins
        // at byte 44, right where build() ends.
        bytes.insert(bytes.end(), c.subFormat.begin(), c.subFormat.end());
        TWavInfo info;
        ASSERT_TRUE(readInto(info, bytes));
        EXPECT_EQ(info.FormatTag(), c.kept) << c.codec;
        EXPECT_EQ(info.Codec(), c.codec);
    }
    // The header carries tag 1, but three channels make it invalid, and then neither tag nor codec
    // is kept.
    TWavInfo invalid;
    WavHeader mono3;
    mono3.channels = 3;
    ASSERT_TRUE(readInto(invalid, mono3.build()));
    EXPECT_EQ(invalid.Codec(), "");
    EXPECT_EQ(invalid.FormatTag(), 0);
}

TEST(WavInfo, ShortFilesAreNotRead) {
    const Bytes full = WavHeader{}.build();
    TWavInfo info;
    // 43 is one byte short of a header. The good read before each cut gives the failing one
    // something to clear.
    for (size_t len : {0, 1, 12, 43}) {
        ASSERT_TRUE(readInto(info, full));
        EXPECT_FALSE(readInto(info, Bytes(full.begin(), full.begin() + len))) << len;
        expectReset(info);
    }
    // The header is all that is looked at; sample data after it changes nothing.
    EXPECT_TRUE(readInto(info, WavHeader{}.build(1000)));
    // Still one second with 1000 sample bytes present, as the duration follows from the claimed
    // RIFF size.
    EXPECT_DOUBLE_EQ(info.Duration(), 1.0);
}

TEST(WavInfo, ReadsFilesByName) {
    TWavInfo info;
    ASSERT_TRUE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/pcm16-stereo-48k.wav"));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.SampleRate(), 48000);
    EXPECT_EQ(info.BitsPerSample(), 16);
    EXPECT_DOUBLE_EQ(info.Duration(), 0.25);

    // The same object goes on to the second file, whose figures must replace the first ones.
    ASSERT_TRUE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/pcm8-mono-8k.wav"));
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.SampleRate(), 8000);
    EXPECT_EQ(info.BitsPerSample(), 8);
    EXPECT_DOUBLE_EQ(info.Duration(), 0.5);

    EXPECT_FALSE(info.Read(std::string(CADENZO_MEDIA_DIR) + "/no-such-file.wav"));
    // The mono file's figures must be gone although nothing could be opened.
    expectReset(info);
    EXPECT_FALSE(info.Read(std::string(CADENZO_MEDIA_DIR))); // a folder
}

} // namespace
