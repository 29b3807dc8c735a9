// ReplayGain with the real engine: the factor the player sets on a track's
// channel for each mode when it opens the track, a new setting reaching the
// playing channel at once, and the volume and mute left as they are.

#include "PlayerTestSupport.h"

#include <cmath>

namespace cadenzo::playertest {
namespace {

using player::TPlayerState;
using player::TReplayGainMode;
using player::TReplayGainSettings;

// The channel's factor as the engine holds it.
float ChannelGain(HCHANNEL channel) {
    float gain = -1;
    EXPECT_TRUE(player::Bass().CADENZO_ChannelGetGain(channel, &gain));
    return gain;
}

int EngineStreamVolume() {
    int stream = -2;
    player::Bass().BASS_GetGlobalVolumes(nullptr, nullptr, &stream);
    return stream;
}

class ReplayGainPlaybackTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        player = makePlayer();
        ASSERT_TRUE(player->DeviceReady());
        // A short MP3 without tags of its own, tagged here: track -6 dB,
        // album -9 dB, track peak 0.5.
        tagged = path("tagged.mp3");
        ASSERT_TRUE(writeFile(tagged, withTxxxTag({{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"},
                                                   {"REPLAYGAIN_ALBUM_GAIN", "-9.00 dB"},
                                                   {"REPLAYGAIN_TRACK_PEAK", "0.500000"}},
                                                  readFile(mediaDataFile("mpeg2-mono.mp3")))));
    }
    void TearDown() override {
        player.reset();
        PlayerTest::TearDown();
    }

    std::unique_ptr<player::TAudioPlayer> player;
    std::string tagged;
};

TEST_F(ReplayGainPlaybackTest, TheTracksChannelStartsAtTheFactorOfTheMode) {
    WavSpec spec;
    spec.frames = 22050;
    const std::string plain = wav("plain.wav", spec);
    struct Row {
        const char* what;
        const std::string& file;
        TReplayGainSettings settings;
        float gain;
    };
    const Row rows[] = {
        {"off", tagged, {TReplayGainMode::Off, 0.0, true}, 1.0f},
        // 10^(-6/20).
        {"track", tagged, {TReplayGainMode::Track, 0.0, true}, 0.501187f},
        // 10^(-9/20).
        {"album", tagged, {TReplayGainMode::Album, 0.0, true}, 0.354813f},
        // 10^((-6 + 4)/20).
        {"track with a pre-amp", tagged, {TReplayGainMode::Track, 4.0, true}, 0.794328f},
        // +12 dB over -6 is +6 dB = 1.995; the track's peak 0.5 allows 2.
        {"a raise within the peak", tagged, {TReplayGainMode::Track, 12.0, true}, 1.995262f},
        // +14 dB over -6: 2.512 x 0.5 > 1, held at 1 / 0.5.
        {"a raise held by the peak", tagged, {TReplayGainMode::Track, 14.0, true}, 2.0f},
        // No figures: the pre-amp alone, 10^(-3/20).
        {"no figures", plain, {TReplayGainMode::Album, -3.0, true}, 0.707946f},
        {"no figures, off", plain, {TReplayGainMode::Off, -3.0, true}, 1.0f},
    };
    player->SetVolume(70);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        player->SetReplayGain(row.settings);
        ASSERT_TRUE(player->Open(row.file));
        EXPECT_NEAR(ChannelGain(player->Channel()), row.gain, 1e-5f);
        player->Play();
        EXPECT_EQ(player->State(), TPlayerState::Playing);
        EXPECT_NEAR(ChannelGain(player->Channel()), row.gain, 1e-5f);
        // The volume is the user's, as it was.
        EXPECT_EQ(player->Volume(), 70);
        EXPECT_EQ(EngineStreamVolume(), 70);
        player->Stop();
    }
    // Off is unity exactly: the volume sounds as it always did.
    player->SetReplayGain({TReplayGainMode::Off, 6.0, false});
    ASSERT_TRUE(player->Open(tagged));
    EXPECT_EQ(ChannelGain(player->Channel()), 1.0f);
}

TEST_F(ReplayGainPlaybackTest, ANewSettingReachesThePlayingChannelAtOnceOverVolumeAndMute) {
    player->SetReplayGain({TReplayGainMode::Track, 0.0, true});
    player->SetVolume(80);
    ASSERT_TRUE(player->Open(tagged));
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    const HCHANNEL channel = player->Channel();
    EXPECT_NEAR(ChannelGain(channel), 0.501187f, 1e-5f);

    player->SetReplayGain({TReplayGainMode::Album, 0.0, true});
    EXPECT_NEAR(ChannelGain(channel), 0.354813f, 1e-5f);
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(player->Channel(), channel); // the same channel, not reopened

    // The volume and mute work on top and leave the factor alone.
    player->SetVolume(30);
    EXPECT_EQ(EngineStreamVolume(), 30);
    EXPECT_NEAR(ChannelGain(channel), 0.354813f, 1e-5f);
    player->SetVolume(0);
    EXPECT_EQ(EngineStreamVolume(), 0);
    EXPECT_NEAR(ChannelGain(channel), 0.354813f, 1e-5f);
    player->SetVolume(30);

    // Paused and stopped channels take it too, and keep it when they go on.
    player->Pause();
    player->SetReplayGain({TReplayGainMode::Off, 0.0, true});
    EXPECT_EQ(ChannelGain(channel), 1.0f);
    player->Resume();
    player->Stop();
    player->SetReplayGain({TReplayGainMode::Track, 0.0, true});
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_NEAR(ChannelGain(channel), 0.501187f, 1e-5f);
    EXPECT_EQ(player->Volume(), 30);
}

} // namespace
} // namespace cadenzo::playertest
