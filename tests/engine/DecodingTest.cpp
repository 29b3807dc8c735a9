// Decoding through decode-only channels: exact samples from WAV, the tone
// and length of encoded fixtures, exact seeking, and damaged input.
#include "EngineTestSupport.h"
#include "NonRegularPaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace enginetest;

namespace {

class Decoding : public ::testing::Test {
protected:
    void TearDown() override { BASS_Free(); }

    HSTREAM openMemory(const std::vector<uint8_t>& bytes) {
        return BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<BASS_BYTES>(bytes.size()),
                                     BASS_STREAM_DECODE_ONLY);
    }
};

// Expected 16-bit value of a WAV sample of each width, as the engine turns
// it into channel data.
struct WavCase {
    const char* name;
    int bits;
    uint16_t channels;
    uint32_t rate;
};

void PrintTo(const WavCase& c, std::ostream* os) {
    *os << c.name;
}

class WavSamples : public Decoding, public ::testing::WithParamInterface<WavCase> {};

TEST_P(WavSamples, DecodeOnlyGivesBackTheExactSamples) {
    const WavCase& c = GetParam();
    const size_t frames = 5000;
    // A ramp and noise, different per channel, that reaches both extremes.
    std::mt19937 random(7);
    std::vector<int16_t> expected;
    std::vector<double> values;
    for (size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < c.channels; ++ch) {
            double v = i == 0   ? -1.0
                       : i == 1 ? 1.0
                                : (static_cast<int>(random() % 65536) - 32768) / 32768.0;
            values.push_back(v);
        }
    }
    std::vector<uint8_t> wav = makeWav(c.rate, c.channels, c.bits, frames, [&](size_t i, int ch) {
        return values[i * c.channels + static_cast<size_t>(ch)];
    });
    // What each width stores, brought to 16 bits the way the engine does.
    for (double v : values) {
        double s = std::clamp(v, -1.0, 1.0);
        int16_t e = 0;
        switch (c.bits) {
        case 8:
            e = static_cast<int16_t>((std::lround(s * 127.0)) * 256);
            break;
        case 16:
            e = static_cast<int16_t>(std::lround(s * 32767.0));
            break;
        case 24:
            e = static_cast<int16_t>(std::lround(s * 8388607.0) >> 8);
            break;
        case 32:
            e = static_cast<int16_t>(static_cast<int32_t>(std::lround(s * 2147483647.0)) >> 16);
            break;
        default: // float: full scale 1.0 is 32768, limited to what 16 bits hold
            e = static_cast<int16_t>(std::lrint(std::clamp(
                static_cast<double>(static_cast<float>(s)) * 32768.0, -32768.0, 32767.0)));
            break;
        }
        expected.push_back(e);
    }

    HSTREAM h = openMemory(wav);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetLength(h), static_cast<BASS_BYTES>(frames * c.channels * 2));
    EXPECT_EQ(BASS_ChannelGetFlags(h) & BASS_SAMPLE_8BITS, 0u) << "channel data is always 16-bit";
    std::vector<int16_t> got = decodeAll(h);
    ASSERT_EQ(got.size(), expected.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            if (mismatches == 0)
                ADD_FAILURE() << "sample " << i << ": " << got[i] << " instead of " << expected[i];
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(frames * c.channels * 2));
}

INSTANTIATE_TEST_SUITE_P(Formats, WavSamples,
                         ::testing::Values(WavCase{"pcm16_stereo_44k", 16, 2, 44100},
                                           WavCase{"pcm16_mono_22k", 16, 1, 22050},
                                           WavCase{"pcm8_mono_8k", 8, 1, 8000},
                                           WavCase{"pcm24_stereo_48k", 24, 2, 48000},
                                           WavCase{"pcm32_stereo_96k", 32, 2, 96000},
                                           WavCase{"float_stereo_44k", -32, 2, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Encoded fixtures: the tone each holds and the length of its data.
struct FixtureCase {
    const char* file;
    bool wma;
    uint32_t rate;
    uint32_t channels;
    double frequency;
    int64_t frames;    // expected length in frames
    int64_t tolerance; // frames
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class EncodedFixtures : public Decoding, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(EncodedFixtures, GiveTheirToneAndLength) {
    const FixtureCase& c = GetParam();
    std::string path = dataFile(c.file);
    HSTREAM h = c.wma ? BASS_WMA_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY)
                      : BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    const int64_t frameBytes = 2 * c.channels;
    BASS_BYTES length = BASS_StreamGetLength(h);
    EXPECT_NEAR(static_cast<double>(length / frameBytes), static_cast<double>(c.frames),
                static_cast<double>(c.tolerance));
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, length), static_cast<double>(c.frames) / c.rate,
                static_cast<double>(c.tolerance + 1) / c.rate);

    std::vector<int16_t> pcm = decodeAll(h);
    int64_t decodedFrames = static_cast<int64_t>(pcm.size()) / c.channels;
    // The data ends where the length says (the WMA header's time is only
    // given in milliseconds and may promise a little more than there is).
    if (c.wma)
        EXPECT_NEAR(static_cast<double>(decodedFrames), static_cast<double>(length / frameBytes),
                    0.05 * c.rate);
    else
        EXPECT_EQ(decodedFrames, length / frameBytes);
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
        Tone tone =
            measureTone(channelOf(pcm, static_cast<int>(ch), static_cast<int>(c.channels)), c.rate);
        EXPECT_NEAR(tone.frequency, c.frequency, c.frequency * 0.01) << "channel " << ch;
        EXPECT_NEAR(tone.amplitude, 0.5, 0.05) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EncodedFixtures,
    ::testing::Values(
        // MPEG 1 Layer III with the encoder's delay and padding: exactly the
        // 1.5 s that were encoded.
        FixtureCase{"sine440-cbr128.mp3", false, 44100, 2, 440, 66150, 0},
        FixtureCase{"sine1k-vbr.mp3", false, 44100, 2, 1000, 66150, 0},
        FixtureCase{"sine1k-mpeg2.mp3", false, 22050, 1, 1000, 33075, 0},
        FixtureCase{"sine440-mpeg25.mp3", false, 11025, 1, 440, 16538, 0},
        // Layer II carries no such tag: its length is whole frames (58 x 1152).
        FixtureCase{"sine1k-layer2.mp2", false, 44100, 2, 1000, 66816, 0},
        FixtureCase{"sine440.ogg", false, 44100, 2, 440, 66150, 0},
        FixtureCase{"sine1k-mono22.ogg", false, 22050, 1, 1000, 33075, 0},
        FixtureCase{"sine440-wmav2.wma", true, 44100, 2, 440, 66150, 2300},
        FixtureCase{"sine1k-wmav1.wma", true, 44100, 2, 1000, 66150, 2300}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// MPEG audio files whose encoder's frame count disagrees with the frames
// they hold, built from the fixtures: every frame present is played, and the
// length agrees with what is decoded. The expected counts are what ffmpeg
// decodes from the same bytes (mpg123 agrees within a frame); one frame of
// difference is allowed, as the decoders differ in whether the encoder's end
// trim still applies and in the last, incomplete frame.
namespace mp3 {

constexpr int64_t kFrameSamples = 1152;

// The frame count of the encoder's information frame replaced by `frames`.
std::vector<uint8_t> withFrameCount(std::vector<uint8_t> bytes, uint32_t frames) {
    for (const char* marker : {"Xing", "Info"}) {
        auto at = std::search(bytes.begin(), bytes.end(), marker, marker + 4);
        if (at != bytes.end()) {
            size_t count = static_cast<size_t>(at - bytes.begin()) + 8;
            for (int i = 0; i < 4; ++i)
                bytes[count + static_cast<size_t>(i)] =
                    static_cast<uint8_t>(frames >> (24 - 8 * i));
            return bytes;
        }
    }
    ADD_FAILURE() << "no information frame";
    return bytes;
}

// The file without its first frame (the encoder's information frame).
std::vector<uint8_t> withoutTagFrame(const std::vector<uint8_t>& bytes) {
    static const int kBitrates[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                    112, 128, 160, 192, 224, 256, 320, 0};
    int frameBytes = 144 * kBitrates[bytes[2] >> 4] * 1000 / 44100 + ((bytes[2] >> 1) & 1);
    return {bytes.begin() + frameBytes, bytes.end()};
}

std::vector<uint8_t> twice(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out = bytes;
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace mp3

TEST_F(Decoding, Mp3LengthFollowsTheFramesTheFileHolds) {
    const std::vector<uint8_t> cbr =
        readFile(dataFile("sine440-cbr128.mp3")); // 59 frames + tag frame
    const std::vector<uint8_t> vbr = readFile(dataFile("sine1k-vbr.mp3"));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t independentFrames;
    };
    const Case cases[] = {
        {"count smaller than the frames present", mp3::withFrameCount(cbr, 20), 66150},
        {"count far beyond a 5.5 KB file",
         mp3::withFrameCount({cbr.begin(), cbr.begin() + 5500}, 0x30000000), 13871},
        {"two CBR files joined, with encoder's tags", mp3::twice(cbr), 135983},
        {"two VBR files joined, with encoder's tags", mp3::twice(vbr), 135983},
        {"two CBR files joined, no tags", mp3::twice(mp3::withoutTagFrame(cbr)), 135936},
        {"two VBR files joined, no tags", mp3::twice(mp3::withoutTagFrame(vbr)), 135936},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSTREAM h = openMemory(c.bytes);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const int64_t length = BASS_StreamGetLength(h) / 4;
        const auto decoded = static_cast<int64_t>(decodeAll(h).size() / 2);
        EXPECT_NEAR(static_cast<double>(decoded), static_cast<double>(c.independentFrames),
                    static_cast<double>(mp3::kFrameSamples));
        EXPECT_NEAR(static_cast<double>(length), static_cast<double>(decoded),
                    static_cast<double>(mp3::kFrameSamples));
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// How many samples late a sine that sox started at phase zero (rising from
// 0) comes out, from its phase over samples [first, last) of `x`:
// A sin(w (i - d)) correlates with sin(w i) as A cos(w d) and with cos(w i)
// as -A sin(w d). Within half a period either way.
double sineDelaySamples(const std::vector<float>& x, size_t first, size_t last, double frequency,
                        uint32_t rate) {
    const double w = 2 * M_PI * frequency / rate;
    double withSin = 0, withCos = 0;
    for (size_t i = first; i < last; ++i) {
        withSin += x[i] * std::sin(w * static_cast<double>(i));
        withCos += x[i] * std::cos(w * static_cast<double>(i));
    }
    return std::atan2(-withCos, withSin) / w;
}

// Layer III output starts at the first sample that was encoded: the
// encoder's delay (from its tag) and the decoder's own synthesis delay are
// both trimmed. The decoder's delay is a property of the library, not of the
// file, so it is checked here against the tone rather than assumed; one
// sample off moves the tone's phase by 3.6 degrees at 440 Hz.
TEST_F(Decoding, Mp3OutputStartsAtTheFirstEncodedSample) {
    const FixtureCase cases[] = {
        {"sine440-cbr128.mp3", false, 44100, 2, 440, 66150, 0},
        {"sine1k-vbr.mp3", false, 44100, 2, 1000, 66150, 0},
        {"sine1k-mpeg2.mp3", false, 22050, 1, 1000, 33075, 0},
        {"sine440-mpeg25.mp3", false, 11025, 1, 440, 16538, 0},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataFile(c.file);
        const HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const std::vector<float> x = channelOf(decodeAll(h), 0, static_cast<int>(c.channels));
        ASSERT_EQ(static_cast<int64_t>(x.size()), c.frames);
        // The encoder's first and last few milliseconds are left out of the fit.
        const size_t margin = c.rate / 20;
        EXPECT_NEAR(sineDelaySamples(x, margin, x.size() - margin, c.frequency, c.rate), 0.0, 0.25);
        BASS_StreamFree(h);
    }
}

// A frame whose body is destroyed (its header intact, so the frame finder
// keeps it): the stream keeps its length and timing, and the decoder comes
// back to exactly the samples of the undamaged file once its state (the bit
// reservoir, the filters' history) holds only undamaged frames again.
TEST_F(Decoding, Mp3DecodingRecoversExactlyAfterADamagedFrame) {
    const std::vector<uint8_t> clean = readFile(dataFile("sine440-cbr128.mp3"));
    HSTREAM h = openMemory(clean);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const std::vector<int16_t> expected = decodeAll(h);
    BASS_StreamFree(h);

    // Frames of 128 kbit/s at 44.1 kHz are 417 or 418 bytes; frame 0 is the
    // encoder's tag, so the body of audio frame 20 is the 21st's.
    const size_t damagedFrame = 20;
    std::vector<size_t> offsets{0};
    while (offsets.size() <= damagedFrame + 2) {
        const size_t at = offsets.back();
        offsets.push_back(at + 417 + ((clean[at + 2] >> 1) & 1));
    }
    for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x5A}}) {
        SCOPED_TRACE(static_cast<int>(fill));
        std::vector<uint8_t> damaged = clean;
        std::fill(damaged.begin() + static_cast<long>(offsets[damagedFrame + 1] + 4),
                  damaged.begin() + static_cast<long>(offsets[damagedFrame + 2]), fill);
        h = openMemory(damaged);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_StreamGetLength(h), expected.size() * 2);
        const std::vector<int16_t> got = decodeAll(h);
        ASSERT_EQ(got.size(), expected.size());
        // Stereo samples of frame k start at (1152 k - 576 - 529) x 2 (the
        // encoder's delay of 576 and the decoder's 529 trimmed); frames
        // before the damaged one are untouched, and ten frames after it
        // everything is as it was.
        const auto sampleOf = [](size_t frame) {
            return static_cast<long>((1152 * frame - 576 - 529) * 2);
        };
        EXPECT_TRUE(
            std::equal(got.begin(), got.begin() + sampleOf(damagedFrame - 1), expected.begin()));
        EXPECT_TRUE(std::equal(got.begin() + sampleOf(damagedFrame + 10), got.end(),
                               expected.begin() + sampleOf(damagedFrame + 10)));
        BASS_StreamFree(h);
    }
}

// Seeking lands on the same samples that playing through from the start
// reaches: to the sample for WAV and Ogg, to the frame (and here to the
// sample as well) for MPEG audio.
struct SeekCase {
    const char* file; // "wav": a WAV built here
    int channels;
};

void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.file;
}

class ExactSeeking : public Decoding, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(ExactSeeking, LandsOnTheSamplesContinuousDecodingGives) {
    std::string name = GetParam().file;
    const int64_t channels = GetParam().channels;
    std::vector<uint8_t> bytes =
        name == "wav" ? sineWav(44100, 2, 16, 1.5, 440, 0.5) : readFile(dataFile(name));
    HSTREAM h = openMemory(bytes);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::vector<int16_t> all = decodeAll(h);
    const int64_t frames = static_cast<int64_t>(all.size()) / channels;
    const int64_t frameBytes = 2 * channels;
    ASSERT_EQ(BASS_StreamGetLength(h), frames * frameBytes);
    for (int64_t target :
         {int64_t{1}, int64_t{4095}, int64_t{15001}, frames / 2, frames - 3001, frames - 1}) {
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * frameBytes))
            << target << " " << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetPosition(h), target * frameBytes);
        std::vector<int16_t> piece(4000);
        int32_t got = BASS_ChannelGetData(h, piece.data(), 8000);
        ASSERT_GT(got, 0) << target;
        int64_t samples = got / 2;
        ASSERT_EQ(samples, std::min<int64_t>(4000, (frames - target) * channels));
        EXPECT_TRUE(
            std::equal(piece.begin(), piece.begin() + samples, all.begin() + target * channels))
            << "after a seek to frame " << target;
    }
    EXPECT_TRUE(BASS_ChannelSetPosition(h, frames * frameBytes)) << "the end itself is a position";
    EXPECT_FALSE(BASS_ChannelSetPosition(h, (frames + 1) * frameBytes));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExactSeeking,
    ::testing::Values(SeekCase{"wav", 2}, SeekCase{"sine440-cbr128.mp3", 2},
                      SeekCase{"sine1k-vbr.mp3", 2}, SeekCase{"sine1k-mpeg2.mp3", 1},
                      SeekCase{"sine440-mpeg25.mp3", 1}, SeekCase{"sine1k-layer2.mp2", 2},
                      SeekCase{"sine440.ogg", 2}, SeekCase{"sine1k-mono22.ogg", 1}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Input no decoder accepts: 0 and the code that says why, never a crash.
struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
    int error;
};

std::vector<uint8_t> bytesOf(const char* text) {
    return {text, text + std::strlen(text)};
}

TEST_F(Decoding, GarbageIsRefusedWithAnErrorCode) {
    std::mt19937 random(11);
    std::vector<uint8_t> noise(20000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> wav = sineWav(8000, 1, 16, 0.1, 440, 0.5);
    std::vector<uint8_t> riffOnly(wav.begin(), wav.begin() + 20);
    std::vector<uint8_t> badFormat = wav;
    badFormat[20] = 0x55; // an MP3-in-WAV format tag
    badFormat[21] = 0x00;
    std::vector<uint8_t> ogg = readFile(dataFile("sine440.ogg"));
    std::vector<uint8_t> oggHead(ogg.begin(), ogg.begin() + 40);
    std::vector<uint8_t> mp3 = readFile(dataFile("sine440-cbr128.mp3"));
    std::vector<uint8_t> oneFrame(mp3.begin(), mp3.begin() + 200);
    std::vector<uint8_t> id3Only = bytesOf("ID3\x03");
    id3Only.insert(id3Only.end(), {0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // A well-formed Ogg stream of a codec the engine does not play.
    std::vector<uint8_t> speexHead = bytesOf("Speex   1.2.1");
    speexHead.resize(80, 0);
    std::vector<uint8_t> notVorbis = oggPage(5, 2, 0, 0, speexHead);
    std::vector<uint8_t> comments = oggPage(5, 0, 0, 1, std::vector<uint8_t>(8, 0));
    notVorbis.insert(notVorbis.end(), comments.begin(), comments.end());
    // Opus headers whose comment packet is cut short: Opus, but unusable.
    std::vector<uint8_t> opusHead = bytesOf("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0");
    std::vector<uint8_t> badOpus = oggPage(5, 2, 0, 0, opusHead);
    std::vector<uint8_t> tags = oggPage(5, 0, 0, 1, bytesOf("OpusTags"));
    badOpus.insert(badOpus.end(), tags.begin(), tags.end());

    const BadInput cases[] = {
        {"text", bytesOf("This is not an audio file at all, whatever its name says.\n"),
         BASS_ERROR_FILE_FORMAT},
        {"noise", noise, BASS_ERROR_FILE_FORMAT},
        {"one byte", {0xFF}, BASS_ERROR_FILE_FORMAT},
        {"riff header cut", riffOnly, BASS_ERROR_FILE_DAMAGED},
        {"compressed wav", badFormat, BASS_ERROR_CODEC},
        {"ogg first page cut", oggHead, BASS_ERROR_FILE_DAMAGED},
        {"ogg of another codec", notVorbis, BASS_ERROR_CODEC},
        {"opus headers cut short", badOpus, BASS_ERROR_FILE_DAMAGED},
        {"a single mp3 frame cut short", oneFrame, BASS_ERROR_FILE_FORMAT},
        {"id3 tag and nothing else", id3Only, BASS_ERROR_FILE_FORMAT},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openMemory(c.bytes), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    // The WMA add-on and module music refuse the same way.
    EXPECT_EQ(BASS_WMA_StreamCreateFile(1, noise.data(), 0, 20000, BASS_STREAM_DECODE_ONLY), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILE_FORMAT);
    EXPECT_EQ(BASS_MusicLoad(1, noise.data(), 0, 20000, BASS_STREAM_DECODE_ONLY), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILE_FORMAT);
    EXPECT_EQ(BASS_WMA_StreamCreateFile(1, mp3.data(), 0, static_cast<BASS_BYTES>(mp3.size()),
                                        BASS_STREAM_DECODE_ONLY),
              0u)
        << "the add-on takes WMA only";
    // ...and the engine leaves WMA to the add-on, so a player trying the
    // engine first moves on to it.
    std::vector<uint8_t> wma = readFile(dataFile("sine440-wmav2.wma"));
    EXPECT_EQ(openMemory(wma), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILE_FORMAT);
    EXPECT_EQ(BASS_StreamCreateFile(0, "/nonexistent/file.mp3", 0, 0, BASS_STREAM_DECODE_ONLY), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILE_OPEN);
}

// What is not a regular file is refused at once with the error for a file
// that cannot be opened, by the engine and its add-on alike.
TEST_F(Decoding, SpecialPathsAreRefusedAtOnce) {
    testsupport::SpecialPaths paths(".mp3");
    struct Opener {
        const char* name;
        std::function<uint32_t(const char*)> open;
    };
    const Opener openers[] = {
        {"stream",
         [](const char* p) { return BASS_StreamCreateFile(0, p, 0, 0, BASS_STREAM_DECODE_ONLY); }},
        {"wma stream",
         [](const char* p) {
             return BASS_WMA_StreamCreateFile(0, p, 0, 0, BASS_STREAM_DECODE_ONLY);
         }},
        {"music",
         [](const char* p) { return BASS_MusicLoad(0, p, 0, 0, BASS_STREAM_DECODE_ONLY); }},
    };
    for (const auto& entry : paths.entries()) {
        for (const Opener& opener : openers) {
            SCOPED_TRACE(entry.what + " by " + opener.name);
            uint32_t handle = 1;
            int error = BASS_OK;
            EXPECT_TRUE(paths.returnsWithin(std::chrono::seconds(1), [&] {
                handle = opener.open(entry.path.c_str());
                error = BASS_ErrorGetCode();
            }));
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(error, BASS_ERROR_FILE_OPEN);
        }
    }
}

// Every fixture cut at many points: each piece is either refused with a code
// or decodes to its end, within its stated length.
TEST_F(Decoding, TruncatedFilesNeverCrashOrOverrun) {
    for (const char* file : {"sine440-cbr128.mp3", "sine1k-vbr.mp3", "sine1k-layer2.mp2",
                             "sine440.ogg", "sine1k-mono22.ogg", "sine440-wmav2.wma"}) {
        std::vector<uint8_t> whole = readFile(dataFile(file));
        bool wma = std::string(file).find(".wma") != std::string::npos;
        for (size_t cut : {size_t{1}, size_t{4}, size_t{16}, size_t{100}, size_t{417}, size_t{1000},
                           size_t{3000}, whole.size() / 3, whole.size() / 2, whole.size() - 100,
                           whole.size() - 1}) {
            SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(cut));
            std::vector<uint8_t> piece(whole.begin(), whole.begin() + static_cast<long>(cut));
            HSTREAM h =
                wma ? BASS_WMA_StreamCreateFile(1, piece.data(), 0, static_cast<BASS_BYTES>(cut),
                                                BASS_STREAM_DECODE_ONLY)
                    : openMemory(piece);
            if (h == 0) {
                int code = BASS_ErrorGetCode();
                EXPECT_TRUE(code == BASS_ERROR_FILE_FORMAT || code == BASS_ERROR_FILE_DAMAGED)
                    << code;
                continue;
            }
            BASS_BYTES length = BASS_StreamGetLength(h);
            std::vector<int16_t> pcm = decodeAll(h);
            EXPECT_LE(static_cast<BASS_BYTES>(pcm.size() * 2), length);
            // Seeking into the missing part fails or reads nothing; never crashes.
            if (BASS_ChannelSetPosition(h, length / 2 - (length / 2) % 4))
                decodeAll(h);
            EXPECT_TRUE(BASS_StreamFree(h));
        }
    }
}

// Every fixture with bytes overwritten at random (the same every run): each
// opens or is refused, decodes and seeks without reading out of bounds (the
// sanitizer build checks) and never gives more data than its length.
TEST_F(Decoding, CorruptedFilesNeverCrashOrOverrun) {
    std::mt19937 random(1234);
    for (const char* file :
         {"sine440-cbr128.mp3", "sine1k-vbr.mp3", "sine1k-mpeg2.mp3", "sine1k-layer2.mp2",
          "sine440.ogg", "sine1k-mono22.ogg", "sine440-wmav2.wma", "sine1k-wmav1.wma"}) {
        const std::vector<uint8_t> whole = readFile(dataFile(file));
        const bool wma = std::string(file).find(".wma") != std::string::npos;
        for (int variant = 0; variant < 25; ++variant) {
            SCOPED_TRACE(std::string(file) + " variant " + std::to_string(variant));
            std::vector<uint8_t> bytes = whole;
            // Early variants hit the headers, later ones anywhere.
            size_t span = variant < 10 ? std::min<size_t>(bytes.size(), 600) : bytes.size();
            for (int n = 0; n < 1 + variant % 8; ++n)
                bytes[random() % span] = static_cast<uint8_t>(random());
            HSTREAM h = wma ? BASS_WMA_StreamCreateFile(1, bytes.data(), 0,
                                                        static_cast<BASS_BYTES>(bytes.size()),
                                                        BASS_STREAM_DECODE_ONLY)
                            : openMemory(bytes);
            if (h == 0) {
                int code = BASS_ErrorGetCode();
                EXPECT_TRUE(code == BASS_ERROR_FILE_FORMAT || code == BASS_ERROR_FILE_DAMAGED ||
                            code == BASS_ERROR_CODEC || code == BASS_ERROR_FORMAT)
                    << code;
                continue;
            }
            BASS_BYTES length = BASS_StreamGetLength(h);
            std::vector<int16_t> pcm = decodeAll(h);
            EXPECT_LE(static_cast<BASS_BYTES>(pcm.size() * 2), length);
            if (length > 8 && BASS_ChannelSetPosition(h, length / 3 - (length / 3) % 4))
                decodeAll(h);
            EXPECT_TRUE(BASS_StreamFree(h));
        }
    }
}

TEST_F(Decoding, ContentDecidesNotTheName) {
    // An Ogg file under an MP3 name, through a path.
    std::string path = "/tmp/cadenzo-engine-ogg-named.mp3";
    std::vector<uint8_t> ogg = readFile(dataFile("sine440.ogg"));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(ogg.data(), 1, ogg.size(), f);
    std::fclose(f);
    HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_StreamGetLength(h), 66150 * 4);
    std::remove(path.c_str());
}

TEST_F(Decoding, PartOfAFileByOffsetAndLength) {
    std::vector<uint8_t> wav = sineWav(8000, 1, 16, 0.25, 440, 0.5);
    std::vector<uint8_t> padded(100, 0xAB);
    padded.insert(padded.end(), wav.begin(), wav.end());
    padded.insert(padded.end(), 50, 0xCD);
    HSTREAM h = BASS_StreamCreateFile(1, padded.data(), 100, static_cast<BASS_BYTES>(wav.size()),
                                      BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetLength(h), 2000 * 2);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), static_cast<BASS_BYTES>(wav.size()));
    EXPECT_EQ(BASS_StreamCreateFile(1, padded.data(), -1, 10, BASS_STREAM_DECODE_ONLY), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
}

TEST_F(Decoding, ConversionsCountChannelDataBytes) {
    std::vector<uint8_t> wav = sineWav(22050, 1, 8, 0.5, 440, 0.5);
    HSTREAM h = openMemory(wav);
    ASSERT_NE(h, 0u);
    // 8-bit mono at 22050 Hz is 16-bit channel data: 44100 bytes a second.
    EXPECT_FLOAT_EQ(BASS_ChannelBytes2Seconds(h, 44100), 1.0f);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.5f), 22050);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.7f), 30870) << "nearest whole frame";
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, -1.0f), -1);
    EXPECT_LT(BASS_ChannelBytes2Seconds(h, -2), 0.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    // Seconds beyond any channel's length have no byte count (and must not
    // overflow computing one).
    struct Case {
        float seconds;
        BASS_BYTES bytes; // -1: refused
    };
    const Case cases[] = {
        {1e7f, 441000000000}, // 115 days
        {1e9f, -1},
        {3.4e38f, -1},
        {std::numeric_limits<float>::infinity(), -1},
        {std::numeric_limits<float>::quiet_NaN(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        BASS_GetVersion(); // clears the code
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, c.seconds), c.bytes);
        EXPECT_EQ(BASS_ErrorGetCode(), c.bytes < 0 ? BASS_ERROR_ILLEGAL_PARAM : BASS_OK);
    }
}

// A decode-only read of less than one frame returns nothing and leaves the
// stream as it was: a pull stream's callback is not asked, and it does not
// end.
TEST_F(Decoding, ReadsShorterThanAFrameChangeNothing) {
    struct Pull {
        std::atomic<int> calls{0};
        static uint32_t proc(HSTREAM, void* buffer, uint32_t length, void* user) {
            static_cast<Pull*>(user)->calls.fetch_add(1);
            std::memset(buffer, 0x11, length);
            return length;
        }
    };
    struct Case {
        const char* name;
        uint32_t rate;
        uint32_t channels;
        uint32_t flags;
        uint32_t frameBytes;
    };
    const Case cases[] = {
        {"pull 16-bit stereo", 8000, 2, 0, 4},
        {"pull 16-bit mono", 8000, 1, 0, 2},
        {"pull 8-bit stereo", 8000, 2, BASS_SAMPLE_8BITS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pull pull;
        HSTREAM h = BASS_StreamCreate(c.rate, c.channels, c.flags | BASS_STREAM_DECODE_ONLY,
                                      Pull::proc, &pull);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        uint8_t buffer[64] = {};
        for (uint32_t length = 0; length < c.frameBytes; ++length) {
            EXPECT_EQ(BASS_ChannelGetData(h, buffer, length), 0) << length << " bytes";
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
        }
        EXPECT_EQ(pull.calls, 0);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        EXPECT_EQ(BASS_ChannelGetData(h, buffer, sizeof buffer),
                  static_cast<int32_t>(sizeof buffer));
        EXPECT_EQ(pull.calls, 1);
        EXPECT_EQ(BASS_ChannelGetPosition(h), static_cast<BASS_BYTES>(sizeof buffer));
        EXPECT_TRUE(BASS_StreamFree(h));
    }
    // The same for a file stream.
    std::vector<uint8_t> wav = sineWav(8000, 2, 16, 0.1, 440, 0.5);
    HSTREAM h = openMemory(wav);
    ASSERT_NE(h, 0u);
    int16_t frame[2];
    for (uint32_t length : {0u, 1u, 3u})
        EXPECT_EQ(BASS_ChannelGetData(h, frame, length), 0);
    EXPECT_EQ(BASS_ChannelGetPosition(h), 0);
    EXPECT_EQ(decodeAll(h).size(), 1600u);
}

TEST_F(Decoding, EndOfDecodeOnlyDataIsReportedOnceAsAnEnd) {
    std::vector<uint8_t> wav = sineWav(8000, 1, 16, 0.1, 440, 0.5);
    HSTREAM h = openMemory(wav);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    decodeAll(h);
    int16_t buffer[16];
    EXPECT_EQ(BASS_ChannelGetData(h, buffer, sizeof buffer), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // Back to the start, the data comes again.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0));
    EXPECT_EQ(decodeAll(h).size(), 800u);
}

// Module music loads, knows its length and renders sound.
TEST_F(Decoding, ModuleMusicRendersAndKnowsItsLength) {
    std::vector<uint8_t> mod = makeModule();
    HMUSIC h = BASS_MusicLoad(1, mod.data(), 0, static_cast<BASS_BYTES>(mod.size()),
                              BASS_MUSIC_CALC_LENGTH | BASS_STREAM_DECODE_ONLY);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_STREQ(BASS_MusicGetName(h), "cadenzo test");
    EXPECT_EQ(BASS_MusicGetLength(h, 0), 2) << "orders";
    // Two patterns of 64 rows at speed 6, 125 BPM: 2 x 64 x 0.12 s.
    int32_t bytes = BASS_MusicGetLength(h, -1);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, bytes), 15.36, 0.05);
    std::vector<int16_t> first(44100 * 2);
    ASSERT_EQ(BASS_ChannelGetData(h, first.data(), static_cast<uint32_t>(first.size() * 2)),
              static_cast<int32_t>(first.size() * 2));
    double energy = 0;
    for (int16_t v : first)
        energy += std::abs(v);
    EXPECT_GT(energy / static_cast<double>(first.size()), 100.0) << "the note sounds";
    EXPECT_TRUE(BASS_MusicSetChannelVol(h, 0, 50));
    EXPECT_EQ(BASS_MusicGetChannelVol(h, 0), 50);
    EXPECT_EQ(BASS_MusicGetChannelVol(h, 40), -1);
    EXPECT_TRUE(BASS_MusicFree(h));
    EXPECT_FALSE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Decoding, StreamsNeedTheDeviceUnlessDecodeOnly) {
    std::vector<uint8_t> wav = sineWav(8000, 1, 16, 0.1, 440, 0.5);
    EXPECT_EQ(BASS_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOT_INIT);
    EXPECT_EQ(BASS_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()),
                                    BASS_SAMPLE_8BITS),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL_PARAM);
    HSTREAM h = openMemory(wav);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(BASS_StreamPlay(h, 0, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE_ONLY);
    EXPECT_EQ(BASS_ChannelSetDSP(
                  h, [](HDSP, HCHANNEL, void*, uint32_t, void*) {}, nullptr),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE_ONLY);
    float fft[256];
    EXPECT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT512), -1);
    // BASS_Free frees decode-only channels as well.
    BASS_Free();
    EXPECT_EQ(BASS_StreamGetLength(h), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

} // namespace
