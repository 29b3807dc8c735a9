// The three effects change what reaches the device as they should:
// captured through SDL's disk driver.
#include "EngineTestSupport.h"

#include <cmath>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Turns a capture into loud spans. A sample above the threshold extends the current span unless at
// least `gap` quiet samples came just before it, so the brief dips at a tone's zero crossings
// don't split it. `last` is one past the final loud sample. With a gap of 3, loud samples at 0, 2
// and 6 give {0, 3} and {6, 7}.
std::vector<Span> segments(const std::vector<float>& samples, float threshold, size_t gap) {
    std::vector<Span> out;
    // Starting at `gap` makes the first loud sample open a span, so back() is not reached while
    // `out` is empty.
    size_t quiet = gap;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            if (quiet >= gap)
                out.push_back({i, i + 1});
            else
                out.back().last = i + 1;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// A 1 kHz burst of `burst` seconds at half scale, then `silence` seconds.
std::vector<uint8_t> burstWav(double burst, double silence) {
    auto on = static_cast<size_t>(burst * kRate);
    return makeWav(
        kRate, 2, 16, static_cast<size_t>((burst + silence) * kRate), [on](size_t i, int) {
            return i < on ? 0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / kRate) : 0.0;
        });
}

class Effects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(capture_.initialised()) << BASS_ErrorGetCode(); }

    // Plays `wav` once with `setup` applied to the new stream.
    void play(const std::vector<uint8_t>& bytes, const std::function<void(HSTREAM)>& setup) {
        // The stream gets a pointer into this copy, since the caller's vector may be a temporary.
        // A deque leaves earlier elements in place as it grows, so those pointers stay valid.
        const std::vector<uint8_t>& wav = kept_.emplace_back(bytes);
        HSTREAM h = BASS_StreamCreateFile(1, wav.data(), 0, static_cast<BASS_BYTES>(wav.size()), 0);
        ASSERT_NE(h, 0u);
        // Before playback, so that the effect covers the stream from its first sample.
        setup(h);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        // Waiting for the end puts successive plays one after another in the capture, in call
        // order.
        ASSERT_TRUE(waitUntil([h] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
        BASS_StreamFree(h);
    }

    // Runs before the members are destroyed, so the engine is shut down while `kept_` still holds
    // the bytes.
    void TearDown() override { BASS_Free(); }

    DiskCapture capture_;
    std::deque<std::vector<uint8_t>> kept_; // in-memory files outlive their streams
};

TEST_F(Effects, EqualiserBandCutsItsFrequencyAndLeavesOthers) {
    std::vector<uint8_t> tone = sineWav(kRate, 2, 16, 0.5, 1000, 0.5);
    // 200 ms of silence, longer than the 50 ms gap given to segments(), so each row becomes its
    // own span.
    std::vector<uint8_t> gap = makeWav(kRate, 2, 16, kRate / 5, [](size_t, int) { return 0.0; });
    struct Row {
        float center;
        float bandwidth;
        float gain;
        double expected;
    };
    // A gain in dB scales amplitude by 10^(gain / 20): -12 gives about 0.126 and +6 about 0.998,
    // just below full scale.
    const Row rows[] = {
        {1000, 4, -12, 0.5 * std::pow(10.0, -12 / 20.0)}, // the band on the tone
        {1000, 4, 6, 0.5 * std::pow(10.0, 6 / 20.0)},
        {80, 4, 12, 0.5},     // a band far below
        {14000, 3, -12, 0.5}, // and far above
    };
    for (const Row& row : rows) {
        play(tone, [&](HSTREAM h) {
            HFX fx = BASS_ChannelSetFX(h, BASS_FX_PARAMEQ);
            BASS_FXPARAMEQ p{row.center, row.bandwidth, row.gain};
            ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
        });
        play(gap, [](HSTREAM) {});
    }
    std::vector<float> left = channelOf(capture_.finish(), 0);
    std::vector<Span> parts = segments(left, 0.01f, kRate / 20);
    ASSERT_EQ(parts.size(), std::size(rows));
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        // Past the filter's settling time.
        double a = amplitudeAt(left, parts[i].first + 4000, parts[i].last - 2000, 1000, kRate);
        EXPECT_NEAR(a, rows[i].expected, 0.08 * rows[i].expected);
    }
}

TEST_F(Effects, EchoRepeatsAfterItsDelayWithFeedback) {
    play(burstWav(0.03, 1.0), [](HSTREAM h) {
        HFX fx = BASS_ChannelSetFX(h, BASS_FX_ECHO);
        BASS_FXECHO p{};
        // Read first so that fields not assigned below keep their current values.
        ASSERT_TRUE(BASS_FXGetParameters(fx, &p));
        p.wetDryMix = 50;
        p.feedback = 50;
        p.leftDelay = 300;
        p.rightDelay = 300;
        ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
    });
    std::vector<float> left = channelOf(capture_.finish(), 0);
    // A 30 ms burst every 300 ms leaves about 270 ms of quiet, well over the 50 ms gap.
    std::vector<Span> parts = segments(left, 0.02f, kRate / 20);
    // The burst at half dry level, then echoes 300 ms apart, each half of the
    // one before after the first.
    ASSERT_GE(parts.size(), 3u);
    // Half scale times the 50% dry share is 0.25, the first echo at the 50% wet share is also
    // 0.25, and 50% feedback halves the next to 0.125.
    const double expected[] = {0.25, 0.25, 0.125};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        double a = amplitudeAt(left, parts[i].first + 100, parts[i].first + 1200, 1000, kRate);
        EXPECT_NEAR(a, expected[i], 0.1 * expected[i]);
        if (i > 0) {
            // The slack is in frames: a quieter echo crosses the fixed threshold slightly later in
            // its first cycle.
            EXPECT_NEAR(static_cast<double>(parts[i].first - parts[i - 1].first), 0.3 * kRate, 20);
        }
    }
}

TEST_F(Effects, ReverbLeavesADecayingTail) {
    std::vector<uint8_t> burst = burstWav(0.05, 1.2);
    play(burst, [](HSTREAM) {});
    play(burst, [](HSTREAM h) {
        HFX fx = BASS_ChannelSetFX(h, BASS_FX_REVERB);
        BASS_FXREVERB p{0, 0, 1000, 0.5f};
        ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
    });
    std::vector<float> left = channelOf(capture_.finish(), 0);
    // The low threshold and 100 ms gap keep the burst and its tail in one span, while the 1.2 s
    // silence separates the two plays.
    std::vector<Span> parts = segments(left, 0.005f, kRate / 10);
    ASSERT_EQ(parts.size(), 2u);
    const size_t burstFrames = kRate / 20;
    // Dry: the burst alone.
    EXPECT_NEAR(static_cast<double>(parts[0].length()), burstFrames, 200);
    // With reverb: the burst is still there, and sound goes on after it,
    // fading.
    size_t start = parts[1].first;
    EXPECT_NEAR(amplitudeAt(left, start + 200, start + burstFrames - 200, 1000, kRate), 0.5, 0.1);
    // From 50 to 300 ms after the burst; the later window covers 400 to 700 ms, still inside the
    // silence.
    double early =
        rms(left, start + burstFrames + kRate / 20, start + burstFrames + kRate * 3 / 10);
    double late =
        rms(left, start + burstFrames + kRate * 4 / 10, start + burstFrames + kRate * 7 / 10);
    // The early window again, on the play without reverb, as the baseline showing that the tail
    // comes from the effect.
    double dry = rms(left, parts[0].first + burstFrames + kRate / 20,
                     parts[0].first + burstFrames + kRate * 3 / 10);
    EXPECT_LT(dry, 0.0005);
    EXPECT_GT(early, 0.01);
    EXPECT_LT(late, early * 0.7);
    EXPECT_GT(late, 0.0);
}

} // namespace
