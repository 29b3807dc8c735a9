// Rate conversion of a channel's frames: how many come out, and that cutting
// the input into chunks changes nothing a listener could hear.

#include "core/Resampler.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using cadenzo::engine::Resampler;

namespace {

constexpr double kToneHz = 1000.0;
constexpr float kAmplitude = 0.5f;

// A 1 kHz tone on the left, silence on the right.
std::vector<float> tone(uint32_t rate, size_t frames) {
    std::vector<float> out(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i)
        out[2 * i] = kAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz *
                                                              static_cast<double>(i) / rate));
    return out;
}

// Everything `in` becomes, fed `chunk` frames at a time with room for
// `room` frames out per call, then drained.
std::vector<float> resample(Resampler& resampler, const std::vector<float>& in, size_t chunk,
                            size_t room) {
    std::vector<float> out;
    std::vector<float> buffer(room * 2);
    const size_t frames = in.size() / 2;
    size_t fed = 0;
    while (fed < frames) {
        const size_t offered = std::min(chunk, frames - fed);
        size_t taken = 0;
        size_t given = 0;
        resampler.process(in.data() + fed * 2, offered, buffer.data(), room, taken, given);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(given * 2));
        EXPECT_LE(taken, offered);
        EXPECT_LE(given, room);
        fed += taken;
        if (taken == 0 && given == 0)
            ADD_FAILURE() << "no progress at frame " << fed;
        if (taken == 0 && given == 0)
            break;
    }
    while (size_t given = resampler.drain(buffer.data(), room))
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(given * 2));
    return out;
}

struct Conversion {
    uint32_t inRate;
    uint32_t outRate;
    size_t chunk; // input frames per call
    size_t room;  // output frames per call
};

const Conversion kConversions[] = {
    {44100, 48000, 441, 4096}, {44100, 48000, 1000, 333}, {48000, 44100, 4096, 4096},
    {22050, 48000, 700, 1024}, {32000, 44100, 1, 64},     {44100, 32000, 3000, 2048},
};

class ResamplerConversion : public testing::TestWithParam<Conversion> {};

TEST_P(ResamplerConversion, LengthFollowsTheRatioAndChunksLeaveNoSeam) {
    const Conversion& c = GetParam();
    // Half a second of input: out frames = in frames * out rate / in rate.
    const size_t inFrames = c.inRate / 2;
    const size_t expectedFrames = c.outRate / 2;
    const std::vector<float> in = tone(c.inRate, inFrames);

    Resampler whole;
    whole.configure(c.inRate, c.outRate);
    ASSERT_TRUE(whole.active());
    const std::vector<float> reference = resample(whole, in, inFrames, expectedFrames + 1024);

    Resampler chunked;
    chunked.configure(c.inRate, c.outRate);
    const std::vector<float> out = resample(chunked, in, c.chunk, c.room);

    EXPECT_NEAR(static_cast<double>(reference.size() / 2), static_cast<double>(expectedFrames), 1);
    ASSERT_EQ(out.size(), reference.size()) << "chunking changed the length";
    float worst = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - reference[i]));
    EXPECT_LT(worst, 1e-4f) << "chunking changed the sound";

    // Away from the filter's run-in and run-out, the tone comes out whole: a
    // step between neighbours no larger than the tone's steepest, and the
    // right channel silent.
    const float steepest =
        static_cast<float>(2.0 * std::numbers::pi * kToneHz / c.outRate) * kAmplitude;
    const size_t margin = c.outRate / 50;
    for (size_t i = margin + 1; i + margin < out.size() / 2; ++i) {
        ASSERT_LE(std::abs(out[2 * i] - out[2 * i - 2]), steepest * 1.05f) << "frame " << i;
        ASSERT_LE(std::abs(out[2 * i + 1]), 1e-3f) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerConversion, testing::ValuesIn(kConversions),
                         [](const auto& info) {
                             const Conversion& c = info.param;
                             return std::to_string(c.inRate) + "_to_" + std::to_string(c.outRate) +
                                    "_by_" + std::to_string(c.chunk) + "_into_" +
                                    std::to_string(c.room);
                         });

TEST(Resampler, PassesThroughAtOneRate) {
    Resampler resampler;
    resampler.configure(44100, 44100);
    EXPECT_FALSE(resampler.active());
    resampler.configure(44100, 48000);
    EXPECT_TRUE(resampler.active());
    resampler.configure(48000, 48000);
    EXPECT_FALSE(resampler.active());
}

TEST(Resampler, ClearForgetsTheInputHeld) {
    Resampler resampler;
    resampler.configure(44100, 48000);
    const std::vector<float> in = tone(44100, 4410);
    std::vector<float> out(8192 * 2);
    size_t taken = 0;
    size_t given = 0;
    resampler.process(in.data(), 4410, out.data(), 8192, taken, given);
    ASSERT_EQ(taken, 4410u);
    resampler.clear();
    // After a seek the new input starts from silence: nothing of the tone
    // held before comes out of the drain.
    const std::vector<float> silence(441 * 2, 0.0f);
    resampler.process(silence.data(), 441, out.data(), 8192, taken, given);
    float loudest = 0.0f;
    for (size_t i = 0; i < given * 2; ++i)
        loudest = std::max(loudest, std::abs(out[i]));
    while (size_t drained = resampler.drain(out.data(), 8192))
        for (size_t i = 0; i < drained * 2; ++i)
            loudest = std::max(loudest, std::abs(out[i]));
    EXPECT_EQ(loudest, 0.0f);
}

} // namespace
