// The engine where FFmpeg cannot be used: CTest runs this program with a
// stand-in libavcodec (a library of that name without any of its functions)
// first on the library path. The formats FFmpeg decodes (Ogg Vorbis, MP4
// audio, WMA) are refused with a clear error code, nothing crashes, and the
// engine goes on playing the formats it decodes without FFmpeg (WAV, MPEG
// audio, FLAC, Opus). Opus is then decoded by libopusfile, which gives the
// reference decoder's samples exactly.
#include "EngineTestSupport.h"
#include "FileTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {

class MissingCodecLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode(); }
    void TearDown() override { BASS_Free(); }
};

TEST_F(MissingCodecLibrary, RefusesEveryStreamThatNeedsItWithTheCodecError) {
    struct Case {
        const char* file;
        bool wma;
    };
    // Each twice: the first failure must not leave a half-loaded state that
    // the second trips over.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const Case& c : {Case{"sine440.ogg", false}, Case{"sine440-aac.m4a", false},
                              Case{"sine440-wmav2.wma", true}}) {
            const std::string path = dataFile(c.file);
            const HSTREAM h = c.wma ? BASS_WMA_StreamCreateFile(0, path.c_str(), 0, 0, 0)
                                    : BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
            EXPECT_EQ(h, 0u) << c.file;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC) << c.file;
        }
    }
}

TEST_F(MissingCodecLibrary, StillDecodesWavAndMpegAudioAndTellsOtherContentApart) {
    const std::vector<uint8_t> wav = sineWav(kRate, 2, 16, 0.5, 440, 0.5);
    const HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()),
                                            BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(decodeAll(h).size(), static_cast<size_t>(kRate / 2) * 2);
    BASS_StreamFree(h);

    // MPEG audio never needs FFmpeg: the whole tone, trimmed to what was encoded.
    for (const char* file : {"sine440-cbr128.mp3", "sine1k-layer2.mp2"}) {
        const std::string path = dataFile(file);
        const HSTREAM mpeg = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
        ASSERT_NE(mpeg, 0u) << file << " " << BASS_ErrorGetCode();
        const std::vector<int16_t> pcm = decodeAll(mpeg);
        EXPECT_EQ(static_cast<BASS_BYTES>(pcm.size() * 2), BASS_StreamGetLength(mpeg)) << file;
        EXPECT_NEAR(measureTone(channelOf(pcm, 0, 2), kRate).amplitude, 0.5, 0.05) << file;
        BASS_StreamFree(mpeg);
    }

    // Content that is no ASF at all is still "not this format", not a codec
    // problem: the library is only asked for once the header matched.
    EXPECT_EQ(BASS_WMA_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()), 0),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILE_FORMAT);
}

// FLAC and Opus have libraries of their own, made here by their encoders.
TEST_F(MissingCodecLibrary, StillDecodesFlacAndOpus) {
    cadenzo::testing::TempFolder dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(cadenzo::testing::writeFile(wav, sineWav(48000, 2, 16, 0.5, 440, 0.5)));
    struct Row {
        const char* tool;
        const char* file;
        std::string command;
    };
    const Row rows[] = {
        {"flac", "tone.flac", "flac --silent -f -o '" + dir.file("tone.flac") + "' '" + wav + "'"},
        {"opusenc", "tone.opus", "opusenc --quiet '" + wav + "' '" + dir.file("tone.opus") + "'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        if (std::system((std::string("command -v ") + row.tool + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << row.tool << " is not installed";
        ASSERT_EQ(std::system((row.command + " >/dev/null 2>&1").c_str()), 0);
        const std::string path = dir.file(row.file);
        const HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const std::vector<int16_t> pcm = decodeAll(h);
        EXPECT_EQ(pcm.size(), 48000u) << "half a second of stereo";
        EXPECT_NEAR(measureTone(channelOf(pcm, 0, 2), 48000).amplitude, 0.5, 0.05);
        BASS_StreamFree(h);
    }
}

// Without FFmpeg, Opus falls back to libopusfile: the reference decoder's
// samples bit for bit, in its count, with the channels of a 5.1 stream in
// the WAV order the reference decoder writes, and exact seeks.
// The 16-bit samples of the reference decoder's WAV file (its data chunk
// found by walking the chunks).
std::vector<int16_t> wavSamples(const std::vector<uint8_t>& bytes) {
    const auto le32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + le32(at + 4) + (le32(at + 4) & 1)) {
        if (std::memcmp(&bytes[at], "data", 4) != 0)
            continue;
        const size_t size = std::min<size_t>(le32(at + 4), bytes.size() - at - 8) / 2;
        std::vector<int16_t> samples(size);
        std::memcpy(samples.data(), &bytes[at + 8], size * 2);
        return samples;
    }
    return {};
}

TEST_F(MissingCodecLibrary, OpusDecodesAsTheReferenceDecoderDoes) {
    for (const char* tool : {"opusenc", "opusdec"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    cadenzo::testing::TempFolder dir;
    for (uint16_t channels : {uint16_t{2}, uint16_t{6}}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string wav = dir.file("source.wav");
        const std::string opus = dir.file("tone.opus");
        const std::string reference = dir.file("reference.wav");
        // A tone of its own in each channel, so that every channel's place
        // is checked.
        ASSERT_TRUE(cadenzo::testing::writeFile(
            wav, makeWav(48000, channels, 16, 30000, [](size_t i, int c) {
                return 0.4 *
                       std::sin(2 * M_PI * (330.0 + 110.0 * c) * static_cast<double>(i) / 48000.0);
            })));
        ASSERT_EQ(std::system(("opusenc --quiet '" + wav + "' '" + opus + "' >/dev/null 2>&1 && " +
                               "opusdec --quiet --rate 48000 --no-dither '" + opus + "' '" +
                               reference + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const std::vector<int16_t> want = wavSamples(readFile(reference));
        ASSERT_FALSE(want.empty());
        const HSTREAM h = BASS_StreamCreateFile(0, opus.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_StreamGetLength(h), static_cast<BASS_BYTES>(want.size() * 2));
        EXPECT_TRUE(decodeAll(h) == want);
        const int64_t target = 20000;
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * channels * 2)) << BASS_ErrorGetCode();
        std::vector<int16_t> piece(static_cast<size_t>(512 * channels));
        ASSERT_EQ(BASS_ChannelGetData(h, piece.data(), static_cast<uint32_t>(piece.size() * 2)),
                  static_cast<int32_t>(piece.size() * 2));
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), want.begin() + target * channels));
        BASS_StreamFree(h);
    }
}

} // namespace
