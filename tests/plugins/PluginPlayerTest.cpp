// The player playing through real plug-ins loaded by the real host: the test
// tone plug-in and in_mpeg.so, through SDL's disk driver so that what reached
// the device can be checked sample by sample.

#include "PlayerTestSupport.h"
#include "PluginTestSupport.h"
#include "app/PlayerPort.h"
#include "app/TrackSelection.h"
#include "playlist/PlaylistModel.h"
#include "plugins/PluginHost.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace cadenzo::plugintest {
namespace {

using player::TAudioPlayer;
using player::TChannelKind;
using player::TPlayerState;

constexpr int kToneSlot = 0;
constexpr int kMpegSlot = 1;
constexpr int kFloodSlot = 2;

class PluginPlayerTest : public playertest::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        char name[] = "/tmp/cadenzo-plugin-capture-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        capturePath = name;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capturePath.c_str(), 1);

        plugins.add(testPlugin("in_tone.so"), "in_tone.so");
        plugins.add(shippedPlugin("in_mpeg.so"), "in_mpeg.so");
        plugins.add(testPlugin("in_flood.so"), "in_flood.so");
        auto owned = std::make_unique<plugins::TInputPluginHost>(plugins.path());
        host = owned.get();
        player = makePlayer(std::nullopt, std::move(owned));
        ASSERT_TRUE(player->DeviceReady());
        ASSERT_EQ(host->LoadPlugin("in_tone.so"), plugins::kLoadOk);
        ASSERT_EQ(host->LoadPlugin("in_mpeg.so"), plugins::kLoadOk);
        ASSERT_EQ(host->LoadPlugin("in_flood.so"), plugins::kLoadOk);
        player->OnPlayEnd = [this](TAudioPlayer&) { ++ends; };
    }
    void TearDown() override {
        player.reset();
        std::remove(capturePath.c_str());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        PlayerTest::TearDown();
    }
    // What reached the device: 16-bit stereo at 44100 Hz. Frees the player.
    std::vector<int16_t> capture() {
        player.reset();
        const std::vector<uint8_t> bytes = playertest::readFile(capturePath);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
    bool playToTheEnd() {
        return waitUntil([&] { return ends == 1 && player->State() == TPlayerState::Stopped; });
    }
    // How many frames of the tone plug-in's ramp, from frame `from` on, the
    // device got in order, silence (a stall) allowed between them, starting
    // at the first place the ramp's frames `from` and `from` + 1 follow each
    // other. Frees the player.
    size_t rampFramesHeard(size_t from, size_t count) {
        const std::vector<int16_t> samples = capture();
        const size_t frames = samples.size() / 2;
        auto value = [](size_t n) {
            return static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
        };
        size_t at = 0;
        while (at + 1 < frames &&
               !(samples[2 * at] == value(from) && samples[2 * at + 2] == value(from + 1))) {
            ++at;
        }
        size_t heard = 0;
        for (; at < frames && heard < count; ++at) {
            const int16_t left = samples[2 * at];
            if (left == value(from + heard) && samples[2 * at + 1] == left) {
                ++heard;
            } else if (left != 0 || samples[2 * at + 1] != 0) {
                break; // neither the next frame nor silence
            }
        }
        return heard;
    }

    plugins::TOutputEmulator& output() { return host->Output(); }

    PluginFolder plugins;
    std::string capturePath;
    plugins::TInputPluginHost* host = nullptr;
    std::unique_ptr<TAudioPlayer> player;
    int ends = 0;
};

// The tone plug-in writes a ramp, frame n holding n in both channels: the
// device must get every frame once, in order, with nothing between.
TEST_F(PluginPlayerTest, AFileOnlyAPluginClaimsPlaysEveryFrameOnce) {
    const std::string file = plugins.tone("ramp.tone", 44100, 2, 16, 1500);
    ASSERT_TRUE(player->Open(file));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::PluginChannel);
    EXPECT_EQ(player->PluginIndex(), kToneSlot);
    EXPECT_EQ(player->StreamInfo().Title, "Tone ramp.tone");
    EXPECT_EQ(player->PlayLength(), 1500u);

    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    EXPECT_EQ(player->StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(player->StreamInfo().Channels, 2);
    ASSERT_TRUE(playToTheEnd());
    // The plug-in is released: it can be unloaded now.
    EXPECT_EQ(host->ActivePlugin(), -1);

    const std::vector<int16_t> samples = capture();
    const size_t frames = samples.size() / 2;
    size_t first = 0;
    while (first + 1 < frames && !(samples[2 * first] == 0 && samples[2 * first + 2] == 1)) {
        ++first;
    }
    const size_t expected = 44100 * 1500 / 1000;
    ASSERT_GE(frames, first + expected) << "the ramp's start was not found";
    for (size_t n = 0; n < expected; ++n) {
        const auto want = static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
        ASSERT_EQ(samples[2 * (first + n)], want) << "frame " << n;
        ASSERT_EQ(samples[2 * (first + n) + 1], want) << "frame " << n;
    }
    for (size_t n = first + expected; n < frames; ++n) {
        ASSERT_EQ(samples[2 * n], 0) << "after the end, frame " << n;
    }
}

TEST_F(PluginPlayerTest, PauseResumeAndSeekWhilePlayingAndWhilePaused) {
    ASSERT_TRUE(player->Open(plugins.tone("long.tone", 22050, 1, 16, 6000)));
    EXPECT_EQ(player->Position(), 0u);
    player->Stop(); // never started: only the state changes
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    EXPECT_EQ(player->Channel(), 0u);

    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));

    player->Pause();
    EXPECT_EQ(player->State(), TPlayerState::Paused);
    EXPECT_EQ(player::Bass().BASS_ChannelIsActive(player->Channel()), BASS_ACTIVE_PAUSED);
    const uint32_t pausedAt = player->Position();
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(player->Position(), pausedAt);
    player->Resume();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_TRUE(waitUntil([&] { return player->Position() > pausedAt; }));

    // Seeking while playing waits until output starts again from there.
    player->SetPosition(3000);
    EXPECT_FALSE(player->Busy());
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_GE(player->Position(), 3000u);
    EXPECT_LT(player->Position(), 4500u);

    // Paused, the position changes without output starting.
    player->Pause();
    player->SetPosition(1000);
    EXPECT_EQ(player->State(), TPlayerState::Paused);
    ASSERT_TRUE(waitUntil([&] { return player->Position() == 1000u; }));
    player->Resume();
    ASSERT_TRUE(waitUntil([&] { return player->Position() > 1000u; }));
    EXPECT_LT(player->Position(), 3000u);
    ASSERT_TRUE(playToTheEnd());
}

TEST_F(PluginPlayerTest, AnMp3GoesToThePluginOnlyWhenPluginFirstIsOn) {
    const std::string mp3 = mediaFile("cbr128-tags.mp3");
    ASSERT_TRUE(player->Open(mp3));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::StreamChannel);
    EXPECT_EQ(player->PluginIndex(), kMpegSlot);

    player->SetPluginFirst(true);
    ASSERT_TRUE(player->Open(mp3));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::PluginChannel);
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    EXPECT_EQ(player->StreamInfo().SampleRate, 44100u);
    ASSERT_TRUE(playToTheEnd());
}

TEST_F(PluginPlayerTest, AnMp2PlaysThroughTheMpegPlugin) {
    const std::string mp2 = mediaFile("tone-layer2.mp2");
    ASSERT_TRUE(player->Open(mp2));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::PluginChannel);
    EXPECT_EQ(player->PluginIndex(), kMpegSlot);
    EXPECT_EQ(player->StreamInfo().Title, "tone-layer2");
    EXPECT_NEAR(player->PlayLength(), 1000, 30);
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_TRUE(playToTheEnd());

    // A 440 Hz tone at half scale reached the device.
    const std::vector<int16_t> samples = capture();
    int16_t peak = 0;
    for (int16_t s : samples) {
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    }
    EXPECT_GT(peak, 12000);
    EXPECT_LT(peak, 20000);
}

// A plug-in that writes more than fits is refused with a box on the UI
// thread, and plays on once it asks before writing.
TEST_F(PluginPlayerTest, AWriteThatDoesNotFitIsRefusedWithABox) {
    ASSERT_TRUE(player->Open(plugins.tone("flood.fld", 44100, 2, 16, 1000)));
    EXPECT_EQ(player->PluginIndex(), kFloodSlot);
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return !boxes().empty(); }));
    EXPECT_EQ(boxes()[0].text, "Write error : No Space");
    EXPECT_EQ(boxes()[0].caption, "Error");
    ASSERT_TRUE(playToTheEnd());
    EXPECT_EQ(boxes().size(), 1u);
}

// The plug-in of a stopped channel was released: unloaded, it is gone, and
// what the wheel, mute or MPRIS do next must not call into it; another
// plug-in loaded into its slot is never handed the file.
TEST_F(PluginPlayerTest, APluginUnloadedAfterStopIsNeverCalledAgain) {
    const std::string file = plugins.tone("stopped.tone", 44100, 2, 16, 3000);
    ASSERT_TRUE(player->Open(file));
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    player->Stop();
    ASSERT_EQ(host->UnloadPlugin("in_tone.so"), plugins::kUnloadOk);

    player->SetVolume(30);
    player->SetVolume(0);
    player->SetPosition(1000);
    EXPECT_EQ(player->Volume(), 0);

    plugins.add(testPlugin("in_tone.so"), "in_tone2.so");
    ASSERT_EQ(host->LoadPlugin("in_tone2.so"), plugins::kLoadOk);
    ASSERT_EQ(host->FindPlugin("in_tone2.so"), kToneSlot);
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    EXPECT_EQ(host->ActivePlugin(), -1);

    // Opened again, the new plug-in claims it and plays it.
    ASSERT_TRUE(player->Open(file));
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
}

// The volume the player was given holds for a plug-in track, through the
// real output, and for the engine's tracks after it.
TEST_F(PluginPlayerTest, APluginTrackKeepsTheUsersVolume) {
    auto engineStreamVolume = [] {
        int stream = -1;
        player::Bass().BASS_GetGlobalVolumes(nullptr, nullptr, &stream);
        return stream;
    };
    for (int given : {60, 0}) {
        SCOPED_TRACE(given);
        player->SetVolume(given);
        ASSERT_TRUE(player->Open(plugins.tone("volume.tone", 44100, 2, 16, 3000)));
        EXPECT_EQ(player->Volume(), given);
        player->Play();
        ASSERT_EQ(player->State(), TPlayerState::Playing);
        EXPECT_EQ(output().StreamVolume(), given == 60 ? 153 : 0);
        EXPECT_EQ(engineStreamVolume(), given);
        ASSERT_TRUE(player->Open(wav("after.wav")));
        EXPECT_EQ(player->Volume(), given);
        EXPECT_EQ(engineStreamVolume(), given);
    }
}

// Shorter than the output's prebuffer: heard whole, and its end reported.
TEST_F(PluginPlayerTest, AFileShorterThanThePrebufferIsHeard) {
    ASSERT_TRUE(player->Open(plugins.tone("short.tone", 44100, 2, 16, 150)));
    player->Play();
    ASSERT_TRUE(playToTheEnd());
    const size_t frames = 44100 * 150 / 1000;
    EXPECT_EQ(rampFramesHeard(0, frames), frames);
}

// A seek into the last 400 ms: the rest of the file is heard.
TEST_F(PluginPlayerTest, ASeekIntoTheLastMomentsPlaysThemOut) {
    ASSERT_TRUE(player->Open(plugins.tone("tail.tone", 44100, 2, 16, 3000)));
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    player->SetPosition(2800);
    ASSERT_TRUE(playToTheEnd());
    const size_t from = 44100 * 2800 / 1000;
    const size_t frames = 44100 * 3000 / 1000 - from;
    EXPECT_EQ(rampFramesHeard(from, frames), frames);
}

// What a loaded machine does to the output stream after the end of input:
// its engine thread does not get to refill in time, and the stream stalls
// with the file's tail still to play. Here a sound callback on the stream
// holds that thread up once, on purpose, right after the end was reported.
// The tail is still heard, every frame once, and the end is reported once.
TEST_F(PluginPlayerTest, AStallAfterTheEndOfInputDoesNotCutTheTail) {
    ASSERT_TRUE(player->Open(plugins.tone("stall.tone", 44100, 2, 16, 2000)));
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    struct Stall {
        plugins::TOutputEmulator* output;
        std::atomic<bool> done{false};
    } stall{&output()};
    const HDSP dsp = player::Bass().BASS_ChannelSetDSP(
        player->Channel(),
        [](HDSP, HCHANNEL, void*, uint32_t, void* user) {
            auto* s = static_cast<Stall*>(user);
            if (s->output->EndOfInput() && !s->done.exchange(true)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
            }
        },
        &stall);
    ASSERT_NE(dsp, 0u);
    ASSERT_TRUE(playToTheEnd());
    EXPECT_TRUE(stall.done);
    const size_t frames = 44100 * 2000 / 1000;
    EXPECT_EQ(rampFramesHeard(0, frames), frames);
    EXPECT_EQ(ends, 1);
}

struct QuietView final : app::TrackView {
    void enableStateTimer() override {}
    void setPosition(uint32_t) override {}
    void showStream(uint32_t, uint32_t) override {}
    int showTitle(const std::string&) override { return 0; }
    void showStarting(const std::string&) override {}
    void showOpenFailed() override {}
    void showRow(int) override {}
};

// The end of a plug-in's file is a track that stopped by itself: in Order
// mode the next entry plays.
TEST_F(PluginPlayerTest, AfterThePluginsFileEndsTheNextEntryPlaysInOrderMode) {
    playlist::PlaylistModel playlist;
    playlist.append({"tone", "", plugins.tone("first.tone", 44100, 2, 16, 2000)});
    playlist.append({"wav", "", wav("second.wav")});
    QuietView view;
    app::AudioPlayerPort port(*player);
    app::TrackSelection selection(&port, playlist, view);
    selection.setPlayMode(static_cast<int32_t>(app::TPlayMode::Order));

    selection.PlayEntry(0);
    EXPECT_EQ(player->ChannelKind(), TChannelKind::PluginChannel);
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_TRUE(playToTheEnd());
    selection.EndOfTrackStep(); // what the state timer does on Stopped
    EXPECT_EQ(selection.CurrentIndex, 1);
    EXPECT_EQ(player->ChannelKind(), TChannelKind::StreamChannel);
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(host->ActivePlugin(), -1);
}

} // namespace
} // namespace cadenzo::plugintest
