// The AAC stream descriptor and AudioSpecificConfig parsers on their own,
// from bytes laid out by hand (the bit groups noted beside each).

#include "mediainfo/AacConfig.h"

#include <gtest/gtest.h>
#include <vector>

using namespace cadenzo::mediainfo;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(AacConfig, AudioSpecificConfigFields) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t objectType, coreObjectType;
        uint32_t rate, outputRate;
        uint8_t channelConfiguration;
        uint16_t outputChannels;
        bool sbr, ps;
    };
    const Case cases[] = {
        // 00010 0100 0010 000: LC, 44100, stereo.
        {"LC", {0x12, 0x10}, 2, 2, 44100, 44100, 2, 2, false, false},
        // 00010 0000 0111: index 0 (96000); configuration 7 is 7.1, eight channels.
        {"LC 7.1", {0x10, 0x38}, 2, 2, 96000, 96000, 7, 8, false, false},
        // 00101 0111 0001 0100 00010: SBR over an LC core of 22050, output 44100.
        {"SBR", {0x2B, 0x8A, 0x08, 0x00}, 5, 2, 22050, 44100, 1, 1, true, false},
        // 11101 ...: PS, the mono core decodes to stereo.
        {"PS", {0xEB, 0x8A, 0x08, 0x00}, 29, 2, 22050, 44100, 1, 2, true, true},
        // LC 22050 mono, GA flags 000, then 0x2B7 00101 1 0100 and 0x548 1.
        {"sync extension",
         {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80},
         2,
         2,
         22050,
         44100,
         1,
         2,
         true,
         true},
        // The same with the SBR flag clear: nothing is signalled.
        {"sync extension, no SBR",
         {0x13, 0x88, 0x56, 0xE5, 0x00},
         2,
         2,
         22050,
         22050,
         1,
         1,
         false,
         false},
        // A sync extension cut after its object type is not believed.
        {"sync extension cut", {0x13, 0x88, 0x56, 0xE5}, 2, 2, 22050, 22050, 1, 1, false, false},
        // Object type escape: 11111 000000 (32 + 0 = Layer-1), index 3 (48000), mono.
        {"escaped object type", {0xF8, 0x06, 0x20}, 32, 32, 48000, 48000, 1, 1, false, false},
        // Index 15 and the rate in 24 bits (8000).
        {"explicit rate", {0x17, 0x80, 0x0F, 0xA0, 0x08}, 2, 2, 8000, 8000, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioSpecificConfig a;
        ASSERT_TRUE(ParseAudioSpecificConfig(c.bytes, a));
        EXPECT_EQ(a.ObjectType, c.objectType);
        EXPECT_EQ(a.CoreObjectType, c.coreObjectType);
        EXPECT_EQ(a.SampleRate, c.rate);
        EXPECT_EQ(a.OutputSampleRate(), c.outputRate);
        EXPECT_EQ(a.ChannelConfiguration, c.channelConfiguration);
        EXPECT_EQ(a.OutputChannels(), c.outputChannels);
        EXPECT_EQ(a.Sbr, c.sbr);
        EXPECT_EQ(a.ParametricStereo, c.ps);
    }

    // Too short for its fields, or a reserved rate index (13).
    const Bytes bad[] = {{}, {0x12}, {0x17, 0x80, 0x0F}, {0x16, 0x90}, {0x2B, 0x80}};
    for (const Bytes& b : bad) {
        TAudioSpecificConfig a;
        a.SampleRate = 1;
        EXPECT_FALSE(ParseAudioSpecificConfig(b, a)) << b.size();
        EXPECT_EQ(a.SampleRate, 1u); // untouched
    }
}

// The esds body ffmpeg writes: version and flags, then descriptors whose
// lengths take four bytes each (0x80 0x80 0x80 n).
const Bytes kFfmpegEsds = {
    0x00, 0x00, 0x00, 0x00,                                     // version, flags
    0x03, 0x80, 0x80, 0x80, 0x25, 0x00, 0x01, 0x00,             // ES descriptor: id, flags
    0x04, 0x80, 0x80, 0x80, 0x17, 0x40, 0x15, 0x00, 0x00,       // decoder config: MPEG-4 audio
    0x00, 0x00, 0x01, 0x79, 0xD4, 0x00, 0x01, 0x79, 0xD4,       // maximum and average bit rate
    0x05, 0x80, 0x80, 0x80, 0x05, 0x12, 0x10, 0x56, 0xE5, 0x00, // LC 44100 stereo, no SBR
    0x06, 0x80, 0x80, 0x80, 0x01, 0x02,                         // SL config
};

TEST(AacConfig, EsdsAsWritten) {
    TEsDescriptor d;
    ASSERT_TRUE(ParseEsdsBody(kFfmpegEsds, d));
    EXPECT_EQ(d.ObjectTypeIndication, 0x40);
    EXPECT_TRUE(d.IsAac());
    EXPECT_EQ(d.MaxBitRate, 96724u);
    EXPECT_EQ(d.AvgBitRate, 96724u);
    ASSERT_TRUE(d.HasAudioConfig);
    EXPECT_EQ(d.AudioConfig.OutputSampleRate(), 44100u);
    EXPECT_EQ(d.AudioConfig.OutputChannels(), 2);

    EXPECT_FALSE(d.AudioConfig.Sbr); // the extension says no SBR

    // Cut anywhere, the ES descriptor's length points past the end.
    for (size_t n = 0; n < kFfmpegEsds.size(); ++n) {
        TEsDescriptor cut;
        const bool parsed = ParseEsdsBody({kFfmpegEsds.data(), n}, cut);
        EXPECT_FALSE(parsed) << n;
    }
}

TEST(AacConfig, EsdsVariants) {
    // ES descriptor with a dependency, a URL and an OCR stream (flags 0xE0),
    // one-byte lengths.
    const Bytes withFlags = {
        0,    0,    0,    0,    0x03, 0x1E, 0x00, 0x01, 0xE0, // id, flags
        0x00, 0x02, 0x03, 'a',  'b',  'c',  0x00, 0x03,       // dependency, URL, OCR stream
        0x04, 0x11, 0x67, 0x15, 0,    0,    0,    0x00, 0x01, 0xF4, 0x00, 0, 0, 0, 0, // 128000, 0
        0x05, 0x02, 0x11, 0x90, // LC 48000 stereo
    };
    TEsDescriptor d;
    ASSERT_TRUE(ParseEsdsBody(withFlags, d));
    EXPECT_EQ(d.ObjectTypeIndication, 0x67); // MPEG-2 AAC LC
    EXPECT_TRUE(d.IsAac());
    EXPECT_EQ(d.MaxBitRate, 128000u);
    EXPECT_EQ(d.AvgBitRate, 0u);
    ASSERT_TRUE(d.HasAudioConfig);
    EXPECT_EQ(d.AudioConfig.SampleRate, 48000u); // 00010 0011 0010
    EXPECT_EQ(d.AudioConfig.OutputChannels(), 2);

    // No ES wrapper, no decoder-specific info, MPEG-1 audio.
    const Bytes bare = {0, 0, 0, 0, 0x04, 0x0D, 0x6B, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TEsDescriptor mp3;
    ASSERT_TRUE(ParseEsdsBody(bare, mp3));
    EXPECT_EQ(mp3.ObjectTypeIndication, 0x6B);
    EXPECT_FALSE(mp3.IsAac());
    EXPECT_FALSE(mp3.HasAudioConfig);

    // An unreadable AudioSpecificConfig, a length past the end, and an ES
    // descriptor with no decoder config inside.
    const Bytes badConfig = {0, 0, 0, 0, 0x04, 0x10, 0x40, 0x15, 0,    0,    0,
                             0, 0, 0, 0, 0,    0,    0,    0,    0x05, 0x01, 0x12};
    const Bytes pastEnd = {0, 0, 0, 0, 0x03, 0x30, 0x00, 0x01, 0x00, 0x04, 0x0D, 0x40};
    const Bytes empty = {0, 0, 0, 0, 0x03, 0x05, 0x00, 0x01, 0x00, 0x06, 0x00};
    for (const Bytes& b : {badConfig, pastEnd, empty}) {
        TEsDescriptor x;
        EXPECT_FALSE(ParseEsdsBody(b, x)) << b.size();
    }
}

} // namespace
