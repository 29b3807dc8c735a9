// The spectrum bands: the arithmetic of a tick from magnitudes built in
// memory, the device-capabilities box, and the band timer on a playing tone.

#include "player/BandLevels.h"

#include "PlayerTestSupport.h"
#include "platform/MessageWindow.h"

#include <QEvent>
#include <QObject>
#include <algorithm>

namespace cadenzo::playertest {
namespace {

using player::TBandOut;
using player::TFftMagnitudes;
using player::UpdateBandLevels;

// Magnitudes with `value` in one bin and 0 elsewhere.
TFftMagnitudes OneBin(int bin, float value) {
    TFftMagnitudes magnitudes{};
    magnitudes[bin] = value;
    return magnitudes;
}

TEST(BandLevels, LevelsRiseAtOnceAndFallByTwoPerTick) {
    struct Row {
        float magnitude; // in bin 1, band 0 (no boost): level = magnitude x 80
        uint16_t expected;
    };
    const Row rows[] = {{1.25f, 100}, {0.5f, 98},  {0.5f, 96},  {1.5f, 120},
                        {0.0f, 118},  {0.0f, 116}, {1.0f, 114}, {1.5f, 120}};
    TBandOut levels{};
    for (const Row& row : rows) {
        UpdateBandLevels(OneBin(1, row.magnitude), levels);
        EXPECT_EQ(levels[0], row.expected) << "magnitude " << row.magnitude;
    }
}

TEST(BandLevels, SilenceLetsEveryBandFallToZeroAndNoFurther) {
    TBandOut levels{};
    levels.fill(5);
    levels[7] = 1;
    const TFftMagnitudes silence{};
    UpdateBandLevels(silence, levels);
    EXPECT_EQ(levels[0], 3);
    EXPECT_EQ(levels[7], 0);
    UpdateBandLevels(silence, levels);
    UpdateBandLevels(silence, levels);
    EXPECT_EQ(levels, TBandOut{});
}

TEST(BandLevels, SmoothingKeepsTheLargerOfTheFreshValueAndTheFall) {
    EXPECT_EQ(player::SmoothBandLevel(100, 40), 98);
    EXPECT_EQ(player::SmoothBandLevel(100, 99), 99);
    EXPECT_EQ(player::SmoothBandLevel(100, 120), 120);
    EXPECT_EQ(player::SmoothBandLevel(1, 0), 0);
    EXPECT_EQ(player::SmoothBandLevel(0, 0), 0);
    EXPECT_EQ(player::SmoothBandLevel(65535, 0), 65533);
}

// Each bin lands in its own band, boosted by 1 + 0.15 x band; bin 0 and the
// bins above 162 count for nothing.
TEST(BandLevels, BinsGoToTheirBandsWithTheBoost) {
    struct Row {
        int bin;
        int band;
    };
    const Row rows[] = {{1, 0},    {2, 1},    {3, 2},   {4, 3},   {6, 3},
                        {7, 4},    {12, 4},   {13, 5},  {18, 5},  {19, 6},
                        {157, 29}, {162, 29}, {96, 18}, {97, 19}, {100, 19}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bin);
        TBandOut levels{};
        UpdateBandLevels(OneBin(row.bin, 1.0f), levels);
        const auto expected = static_cast<uint16_t>(std::nearbyint((1.0 + 0.15 * row.band) * 80));
        for (int band = 0; band < player::kBandCount; ++band) {
            EXPECT_EQ(levels[band], band == row.band ? expected : 0) << "band " << band;
        }
    }
    for (int unused : {0, 163, 200, 255}) {
        TBandOut levels{};
        UpdateBandLevels(OneBin(unused, 1.0f), levels);
        EXPECT_EQ(levels, TBandOut{}) << "bin " << unused;
    }
    TBandOut top{};
    UpdateBandLevels(OneBin(160, 1.0f), top);
    EXPECT_EQ(top[29], 428); // 5.35 x 80
}

TEST(BandLevels, TheLargestBinOfABandCountsAndNegativeOnesDoNot) {
    TFftMagnitudes magnitudes{};
    magnitudes[7] = 0.25f;
    magnitudes[10] = 0.5f;
    magnitudes[12] = 0.125f;
    magnitudes[13] = -3.0f; // band 5
    TBandOut levels{};
    UpdateBandLevels(magnitudes, levels);
    EXPECT_EQ(levels[4], 64); // 0.5 x 1.6 x 80
    EXPECT_EQ(levels[5], 0);
}

class DeviceCapabilitiesTest : public PlayerTest {};

// The box that warns below level 8 is the player's (see the start-up rows of
// AudioPlayerTest); the check itself shows nothing.
TEST_F(DeviceCapabilitiesTest, TheEffectsNeedLevelEight) {
    struct Row {
        uint32_t version;
        bool ready;
    };
    for (const Row& row : {Row{0, false}, Row{7, false}, Row{8, true}, Row{9, true}}) {
        SCOPED_TRACE(row.version);
        BASS_INFO info{};
        info.size = sizeof info;
        info.soundSystemVersion = row.version;
        EXPECT_EQ(player::EffectsAvailable(info), row.ready);
    }
    EXPECT_TRUE(boxes().empty());
}

// Counts the posted messages that reach any message window while it exists.
class MessageCounter : public QObject {
public:
    MessageCounter() { qApp->installEventFilter(this); }
    ~MessageCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() >= QEvent::User && qobject_cast<platform::MessageWindow*>(watched)) {
            ++count;
        }
        return false;
    }
    int count = 0;
};

class SpectrumPlaybackTest : public PlayerTest {
protected:
    std::string tone(double seconds, double frequency = 1000) {
        WavSpec spec;
        spec.frames = size_t(44100 * seconds);
        spec.frequency = frequency;
        return wav("tone.wav", spec);
    }
};

// A 1 kHz tone falls in bins 11 and 12 of the 512-point FFT at 44100 Hz,
// that is band 4.
TEST_F(SpectrumPlaybackTest, TheBandOfAPlayingToneRisesAndEventsComeOnTheUiThread) {
    auto player = makePlayer();
    TBandOut highest{};
    int events = 0;
    bool onUiThread = true;
    player->OnNewFFTData = [&](player::TAudioPlayer& sender, const TBandOut& bands) {
        EXPECT_EQ(&sender, player.get());
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        ++events;
        for (int band = 0; band < player::kBandCount; ++band) {
            highest[band] = std::max(highest[band], bands[band]);
        }
    };
    ASSERT_TRUE(player->Open(tone(1.5)));
    player->Play();
    EXPECT_TRUE(player->BandTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return highest[4] > 40; })) << "band 4 reached " << highest[4];
    EXPECT_TRUE(onUiThread);
    EXPECT_GT(highest[4], 4 * highest[15]);
    EXPECT_GT(highest[4], 4 * highest[25]);

    // The timer switches itself off once the channel has stopped.
    ASSERT_TRUE(waitUntil([&] { return player->State() == player::TPlayerState::Stopped; }));
    ASSERT_TRUE(waitUntil([&] { return !player->BandTimer().isActive(); }));
    const int afterEnd = events;
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_LE(events, afterEnd + 1);
}

// With a handler assigned the same playback does post, so the count is
// known to see the band messages.
TEST_F(SpectrumPlaybackTest, WithoutAHandlerTheTimerNeverRunsAndNothingIsPosted) {
    for (const bool assigned : {false, true}) {
        SCOPED_TRACE(assigned);
        auto player = makePlayer();
        int events = 0;
        if (assigned) {
            player->OnNewFFTData = [&](player::TAudioPlayer&, const TBandOut&) { ++events; };
        }
        ASSERT_TRUE(player->Open(tone(1.0)));
        MessageCounter posted;
        player->Play();
        bool timerRan = false;
        ASSERT_TRUE(waitUntil([&] {
            timerRan = timerRan || player->BandTimer().isActive();
            return player->Position() > 500;
        }));
        EXPECT_EQ(timerRan, assigned);
        if (assigned) {
            EXPECT_GT(posted.count, 0);
            EXPECT_EQ(posted.count, events);
            EXPECT_NE(player->BandLevels(), TBandOut{});
        } else {
            EXPECT_EQ(posted.count, 0);
            EXPECT_EQ(player->BandLevels(), TBandOut{});
        }
    }
}

TEST_F(SpectrumPlaybackTest, PauseStopsTheEventsWithinATickAndResumeRestartsThem) {
    auto player = makePlayer();
    int events = 0;
    player->OnNewFFTData = [&](player::TAudioPlayer&, const TBandOut&) { ++events; };
    ASSERT_TRUE(player->Open(tone(3.0)));
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return events >= 3; }));

    player->Pause();
    const int atPause = events;
    ASSERT_TRUE(waitUntil([&] { return !player->BandTimer().isActive(); },
                          std::chrono::milliseconds(2000)));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // At most the tick already queued when the pause came.
    EXPECT_LE(events, atPause + 1);
    const TBandOut levelsWhilePaused = player->BandLevels();
    EXPECT_NE(levelsWhilePaused, TBandOut{}); // kept, not cleared

    const int beforeResume = events;
    player->Resume();
    EXPECT_TRUE(player->BandTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return events >= beforeResume + 3; }));
}

// Hidden bands cost nothing: the timer rests while they are not shown,
// whatever starts or resumes meanwhile, and runs again once they are shown
// while the channel plays, from the levels it kept.
TEST_F(SpectrumPlaybackTest, TheTimerRestsWhileTheBandsAreNotShown) {
    auto player = makePlayer();
    int events = 0;
    player->OnNewFFTData = [&](player::TAudioPlayer&, const TBandOut&) { ++events; };
    ASSERT_TRUE(player->Open(tone(4.0)));
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return events >= 3; }));

    player->SetBandsShown(false);
    EXPECT_FALSE(player->BandTimer().isActive());
    const int atHide = events;
    const TBandOut kept = player->BandLevels();
    player->Pause();
    player->Resume(); // a resume while hidden leaves the timer resting
    EXPECT_FALSE(player->BandTimer().isActive());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_LE(events, atHide + 1); // at most the message already queued
    EXPECT_EQ(player->BandLevels(), kept);

    player->Pause();
    player->SetBandsShown(true); // shown while paused: nothing to show yet
    EXPECT_FALSE(player->BandTimer().isActive());
    player->SetBandsShown(false);
    player->Resume();
    const int beforeShown = events;
    player->SetBandsShown(true);
    EXPECT_TRUE(player->BandTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return events >= beforeShown + 3; }));
}

} // namespace
} // namespace cadenzo::playertest
