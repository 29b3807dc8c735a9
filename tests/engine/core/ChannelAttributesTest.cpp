// A channel's volume, pan and rate, and the device gains that follow.

#include "core/ChannelAttributes.h"

#include <cmath>
#include <gtest/gtest.h>

using cadenzo::engine::ChannelAttributes;
using cadenzo::engine::kPanUnchanged;

namespace {

// Passed to each channel as its own rate. While a channel plays at it, get() reports 44100 but
// playRate() reports 0.
constexpr uint32_t kOwnRate = 44100;

TEST(ChannelAttributes, GainsFromVolumeAndPan) {
    struct Row {
        int volume;
        int pan;
        // The two curve flags are independent: a row may bend the pan alone, as 10^(-40/40) = 0.1
        // on the left at full volume.
        bool logVolume;
        bool logPan;
        float left;
        float right;
    };
    const Row rows[] = {
        {100, 0, false, false, 1.0f, 1.0f},
        {50, 0, false, false, 0.5f, 0.5f},
        {0, 0, true, true, 0.0f, 0.0f},      // silence, not 10^(-100/40)
        {60, 0, true, false, 0.1f, 0.1f},    // 10^((60 - 100) / 40) = 10^-1
        {100, 50, false, false, 0.5f, 1.0f}, // to the right: the left side by 1 - 50/100
        {100, -25, false, false, 1.0f, 0.75f},
        {100, 40, false, true, 0.1f, 1.0f},   // 10^(-40/40)
        {100, -100, false, true, 1.0f, 0.0f}, // all the way: that side is silent
        {100, 100, false, false, 0.0f, 1.0f},
        {80, -20, false, false, 0.8f, 0.64f}, // 0.8 * (1 - 20/100)
    };
    for (const Row& row : rows) {
        ChannelAttributes attributes(kOwnRate);
        // The -1 leaves the rate alone. The gains are read only after updateGains() has been told
        // which curves to use.
        attributes.set(-1, row.volume, row.pan);
        attributes.updateGains(row.logVolume, row.logPan);
        // A tolerance, because results such as 10^-1 or 0.8 * 0.8 need not come out as the exact
        // float written in the row.
        EXPECT_NEAR(attributes.gainLeft(), row.left, 1e-6)
            << "volume " << row.volume << ", pan " << row.pan;
        EXPECT_NEAR(attributes.gainRight(), row.right, 1e-6)
            << "volume " << row.volume << ", pan " << row.pan;
    }
}

TEST(ChannelAttributes, SetLeavesWhatItIsNotGiven) {
    struct Row {
        int rate;
        int volume;
        int pan;
        uint32_t rateAfter;
        uint32_t playRateAfter; // 0: the channel's own
        uint32_t volumeAfter;
        int panAfter;
    };
    // From rate 22050, volume 30 and pan -40.
    const Row rows[] = {
        {-1, -1, kPanUnchanged, 22050, 22050, 30, -40},
        {0, -1, kPanUnchanged, kOwnRate, 0, 30, -40},     // 0: back to its own rate
        {44100, -1, kPanUnchanged, kOwnRate, 0, 30, -40}, // its own rate, named
        {48000, 70, 10, 48000, 48000, 70, 10},
        {-1, 0, 101, 22050, 22050, 0, -40}, // a pan out of range is ignored
        {-1, -1, -100, 22050, 22050, 30, -100},
    };
    for (const Row& row : rows) {
        ChannelAttributes attributes(kOwnRate);
        // Moves all three values off their starting point (44100, 100, 0) first, so a value left
        // alone can be told from one put back to its default.
        attributes.set(22050, 30, -40);
        attributes.set(row.rate, row.volume, row.pan);
        uint32_t rate = 0;
        uint32_t volume = 0;
        int pan = 0;
        attributes.get(rate, volume, pan);
        EXPECT_EQ(rate, row.rateAfter)
            << "set " << row.rate << ", " << row.volume << ", " << row.pan;
        EXPECT_EQ(attributes.playRate(), row.playRateAfter) << "rate " << row.rate;
        EXPECT_EQ(volume, row.volumeAfter) << "volume " << row.volume;
        EXPECT_EQ(pan, row.panAfter) << "pan " << row.pan;
    }
}

TEST(ChannelAttributes, ASlideWithNoTimeEndsAtItsTargetOnTheNextStep) {
    ChannelAttributes attributes(kOwnRate);
    // A rate of 0 names the channel's own rate here as in set(), hence kOwnRate below. The last
    // argument is the slide's length in milliseconds.
    attributes.slide(0, 20, 50, 0);
    EXPECT_TRUE(attributes.sliding());
    // advance() returns true for the step that lands on the targets, even though sliding() is
    // false straight after it; only the following call returns false.
    EXPECT_TRUE(attributes.advance());
    EXPECT_FALSE(attributes.sliding());
    EXPECT_FALSE(attributes.advance()) << "nothing left to move";
    uint32_t rate = 0;
    uint32_t volume = 0;
    int pan = 0;
    attributes.get(rate, volume, pan);
    EXPECT_EQ(rate, kOwnRate);
    EXPECT_EQ(volume, 20u);
    EXPECT_EQ(pan, 50);
}

TEST(ChannelAttributes, SettingAValueStopsOnlyItsOwnSlide) {
    // advance() is given no time, so the test cannot choose how far a slide gets. Over an hour the
    // pan moves one unit in 36 s, far longer than the test runs.
    constexpr uint32_t kHourMs = 3600 * 1000;
    ChannelAttributes attributes(kOwnRate);
    attributes.slide(-1, 0, 100, kHourMs); // volume 100 -> 0, pan 0 -> 100
    attributes.advance();
    EXPECT_TRUE(attributes.sliding());
    attributes.set(-1, 40, kPanUnchanged); // the volume stops; the pan slides on
    // Were the volume still sliding, this step would overwrite the 40 just set.
    attributes.advance();
    EXPECT_TRUE(attributes.sliding());
    uint32_t rate = 0;
    uint32_t volume = 0;
    int pan = 0;
    attributes.get(rate, volume, pan);
    EXPECT_EQ(volume, 40u);
    EXPECT_GE(pan, 0);
    EXPECT_LT(pan, 100) << "an hour's slide is nowhere near its end";
    // Setting the pan to the value it already has still ends its slide. It was the last one
    // running, so nothing is left to advance.
    attributes.set(-1, -1, pan);
    EXPECT_FALSE(attributes.sliding());
    EXPECT_FALSE(attributes.advance());
}

} // namespace
