// The engine where FFmpeg cannot be used: CTest runs this program with a
// stand-in libavcodec (a library of that name without any of its functions)
// first on the library path. The formats FFmpeg decodes (Ogg Vorbis, MP4
// audio, WMA) are refused with a clear error code, nothing crashes, and the
// engine goes on playing the formats it decodes without FFmpeg (WAV, MPEG
// audio, FLAC, Opus).
#include "EngineTestSupport.h"
#include "FileTestSupport.h"

#include <cstdlib>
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

} // namespace
