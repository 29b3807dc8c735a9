// The player's plug-in paths, driven through a scripted host: which files go
// to a plug-in, what the plug-in is told, the start and seek waits, and the
// emulated output's notifications. The engine is the real one; the plug-in
// and its output are stand-ins that post what the real output would.

#include "PlayerTestSupport.h"
#include "platform/MessageWindow.h"
#include "player/PluginHostInterface.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace cadenzo::playertest {
namespace {

using player::TAudioPlayer;
using player::TChannelKind;
using player::TDecoderChoice;
using player::TPlayerState;

struct FakeModule final : player::TPluginModule {
    std::vector<std::string> calls;
    std::vector<int> volumes;
    std::vector<int> seeks;
    std::function<void()> onPlay;
    std::function<void(int)> onSeek;
    std::function<void(int)> onVolume;

    int Play(const char* fileName) override {
        calls.push_back(std::string("Play ") + fileName);
        if (onPlay) {
            onPlay();
        }
        return 0;
    }
    void Pause() override { calls.push_back("Pause"); }
    bool Seekable() const override { return true; }
    void UnPause() override { calls.push_back("UnPause"); }
    void Stop() override { calls.push_back("Stop"); }
    void SetOutputTime(int milliseconds) override {
        seeks.push_back(milliseconds);
        if (onSeek) {
            onSeek(milliseconds);
        }
    }
    void SetVolume(int volume) override {
        volumes.push_back(volume);
        if (onVolume) {
            onVolume(volume);
        }
    }
};

// One plug-in in slot 3 that claims files by extension.
struct FakeHost final : player::TPluginHost {
    static constexpr int kSlot = 3;
    FakeModule module;
    std::string claimedExtension = ".xyz";
    std::string title = "Plug-in title";
    int lengthMs = 4321;
    player::TPluginId id = 1; // 0: the slot is empty
    int pluginTime = 0;
    int outputTime = 0;
    int selected = -2;
    int prepareSeeks = 0;
    platform::WParam run = 0; // what the output stamps its notifications with
    bool initialised = false;
    bool shutDown = false;
    platform::WindowHandle playerWindow = 0;

    void SetPlayerWindow(platform::WindowHandle window) override { playerWindow = window; }
    bool InitPluginHost() override { return initialised = true; }
    void ShutdownPluginHost() override { shutDown = true; }
    player::TPluginModule* PluginModule(int index) override {
        return index == kSlot && id != 0 ? &module : nullptr;
    }
    int PluginSlot(player::TPluginId which) override {
        return which != 0 && which == id ? kSlot : -1;
    }
    int SelectPlugin(int index) override {
        selected = index;
        return 0;
    }
    int PluginOutputTime(bool fromOutput) override { return fromOutput ? outputTime : pluginTime; }
    void PrepareSeek() override { ++prepareSeeks; }
    void SetPluginRun(platform::WParam value) override { run = value; }
    player::TPluginClaim FindPluginForFile(const std::string& path) override {
        if (path.size() < claimedExtension.size() ||
            path.compare(path.size() - claimedExtension.size(), claimedExtension.size(),
                         claimedExtension) != 0) {
            return {};
        }
        return id != 0 ? player::TPluginClaim{kSlot, title, lengthMs, id} : player::TPluginClaim{};
    }
};

class PluginPlaybackTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        auto owned = std::make_unique<FakeHost>();
        host = owned.get();
        player = makePlayer(std::nullopt, std::move(owned));
        ASSERT_TRUE(player->DeviceReady());
    }
    void TearDown() override {
        player.reset();
        PlayerTest::TearDown();
    }
    void post(unsigned message, platform::WParam wParam, platform::LParam lParam) {
        platform::MessageWindow::postMessage(host->playerWindow, message, wParam, lParam);
    }
    // What the emulated output does once the plug-in writes: name its
    // stream, then report the format.
    void startOutputOnPlay(HCHANNEL stream) {
        host->module.onPlay = [this, stream] {
            host->pluginTime = 250;
            post(player::WM_OutputChannel, stream, 0);
            post(player::WM_OutputStarted, host->run,
                 reinterpret_cast<platform::LParam>(&playInfo));
        };
    }
    std::string pluginFile() {
        EXPECT_TRUE(writeFile(path("song.xyz"), {1, 2, 3}));
        return path("song.xyz");
    }

    FakeHost* host = nullptr;
    std::unique_ptr<TAudioPlayer> player;
    player::TPlayInfo playInfo{16, 128, 22050, 0, 1};
};

TEST_F(PluginPlaybackTest, TheHostKnowsThePlayersWindowAndIsShutDownWithIt) {
    EXPECT_EQ(host->playerWindow, player->MessageWindowHandle());
    EXPECT_TRUE(host->initialised);
    EXPECT_FALSE(host->shutDown);
}

TEST_F(PluginPlaybackTest, AFileOnlyAPluginClaimsTakesItsTitleAndLength) {
    const std::string file = pluginFile();
    const player::TStreamDescription description = player->GetStreamInfo(file);
    EXPECT_TRUE(description.Described);
    EXPECT_EQ(description.Choice, TDecoderChoice::PluginDecoder);
    EXPECT_EQ(player->PluginIndex(), FakeHost::kSlot);

    ASSERT_TRUE(player->Open(file));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::PluginChannel);
    EXPECT_EQ(player->Channel(), 0u);
    EXPECT_EQ(host->selected, FakeHost::kSlot);
    EXPECT_EQ(player->StreamInfo().Title, "Plug-in title");
    EXPECT_EQ(player->StreamInfo().Duration, 4321u);
    EXPECT_EQ(player->PlayLength(), 4321u);
    host->pluginTime = 999;
    EXPECT_EQ(player->Position(), 0u); // not started yet
    EXPECT_TRUE(host->module.calls.empty());

    // Stopping a plug-in that never started only changes the state.
    player->Stop();
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    EXPECT_TRUE(host->module.calls.empty());
}

// A file the engine can play too goes to the plug-in only while PluginFirst
// is set; its description stays the reader's.
TEST_F(PluginPlaybackTest, PluginFirstDecidesAFileBothCanPlay) {
    host->claimedExtension = ".wav";
    WavSpec spec;
    spec.frames = 22050;
    const std::string file = wav("both.wav", spec);
    EXPECT_EQ(player->GetStreamInfo(file).Choice, TDecoderChoice::BothDecoders);

    ASSERT_TRUE(player->Open(file));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::StreamChannel);
    EXPECT_EQ(player->StreamInfo().Duration, 500u);
    EXPECT_EQ(player->StreamInfo().Title, "");

    post(player::WM_PluginFirst, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return player->PluginFirst(); }));
    ASSERT_TRUE(player->Open(file));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::PluginChannel);
    EXPECT_EQ(player->StreamInfo().Duration, 500u);
    EXPECT_EQ(player->StreamInfo().SampleRate, 44100u);
}

TEST_F(PluginPlaybackTest, PlayStartsThePluginAndTheOutputReportsItsFormat) {
    std::vector<std::pair<uint16_t, uint32_t>> starts;
    player->OnPluginStartPlay = [&](TAudioPlayer&, uint16_t channels, uint32_t rate) {
        starts.emplace_back(channels, rate);
    };
    const std::string file = pluginFile();
    player->SetVolume(60); // what the program gives the player at start-up
    ASSERT_TRUE(player->Open(file));
    startOutputOnPlay(4242);

    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_FALSE(player->Busy());
    ASSERT_EQ(host->module.calls.size(), 1u);
    EXPECT_EQ(host->module.calls[0], "Play " + file);
    // The plug-in starts at the volume the player was given, scaled to 255.
    EXPECT_EQ(host->module.volumes, std::vector<int>{153});
    EXPECT_EQ(player->Volume(), 60);

    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    EXPECT_EQ(player->Channel(), 4242u);
    EXPECT_EQ(player->StreamInfo().Channels, 1);
    EXPECT_EQ(player->StreamInfo().SampleRate, 22050u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], (std::pair<uint16_t, uint32_t>{1, 22050}));

    host->outputTime = 1500;
    host->pluginTime = 2500;
    EXPECT_EQ(player->Position(), 1500u);

    player->Pause();
    player->Resume();
    EXPECT_EQ(host->module.calls[1], "Pause");
    EXPECT_EQ(host->module.calls[2], "UnPause");
    EXPECT_EQ(player->State(), TPlayerState::Playing);

    player->Stop();
    EXPECT_EQ(host->module.calls.back(), "Stop");
    EXPECT_EQ(player->Channel(), 0u);
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
}

TEST_F(PluginPlaybackTest, APluginThatNeverProducesOutputLeavesThePlayerReady) {
    ASSERT_TRUE(player->Open(pluginFile()));
    const auto started = std::chrono::steady_clock::now();
    player->Play();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    EXPECT_FALSE(player->Busy());
    EXPECT_TRUE(boxes().empty());
    // Sixty checks 50 ms apart.
    EXPECT_GE(waited, std::chrono::milliseconds(60 * 50));
}

// A stand-in for the output's pull stream: silence, never ending.
uint32_t Silence(uint32_t, void* buffer, uint32_t length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

float StreamGain(HCHANNEL stream) {
    float gain = -1;
    EXPECT_TRUE(player::Bass().CADENZO_ChannelGetGain(stream, &gain));
    return gain;
}

// The figures of a plug-in's file come from its MPEG tags; the factor is set
// on the output's stream as soon as the output names it, before it starts.
TEST_F(PluginPlaybackTest, APluginTrackGetsItsGainOnTheOutputsStreamBeforeItStarts) {
    const std::string file = path("tagged.xyz");
    ASSERT_TRUE(writeFile(file, withTxxxTag({{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"},
                                             {"REPLAYGAIN_ALBUM_GAIN", "-9.00 dB"}},
                                            readFile(mediaDataFile("tone-layer2.mp2")))));
    const HSTREAM stream = player::Bass().BASS_StreamCreate(22050, 1, 0, Silence, nullptr);
    ASSERT_NE(stream, 0u);
    float gainAtStart = -1;
    player->OnPluginStartPlay = [&](TAudioPlayer&, uint16_t, uint32_t) {
        gainAtStart = StreamGain(stream);
    };
    player->SetVolume(60);
    player->SetReplayGain({player::TReplayGainMode::Track, 0.0, true});
    ASSERT_TRUE(player->Open(file));
    EXPECT_EQ(player->StreamInfo().Gain.TrackGainDb, std::optional<double>(-6.0));
    EXPECT_EQ(player->StreamInfo().Gain.AlbumGainDb, std::optional<double>(-9.0));
    startOutputOnPlay(stream);
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    ASSERT_EQ(player->Channel(), stream);
    EXPECT_NEAR(gainAtStart, 0.501187f, 1e-5f); // 10^(-6/20)

    // A new mode reaches the playing stream at once; the plug-in's volume
    // is what it was.
    player->SetReplayGain({player::TReplayGainMode::Album, 0.0, true});
    EXPECT_NEAR(StreamGain(stream), 0.354813f, 1e-5f); // 10^(-9/20)
    player->SetReplayGain({player::TReplayGainMode::Off, 0.0, true});
    EXPECT_EQ(StreamGain(stream), 1.0f);
    EXPECT_EQ(host->module.volumes, std::vector<int>{153});
    EXPECT_EQ(player->Volume(), 60);

    player->Stop();
    player::Bass().BASS_StreamFree(stream);
}

TEST_F(PluginPlaybackTest, VolumeIsScaledTo255RoundingHalvesToEven) {
    ASSERT_TRUE(player->Open(pluginFile()));
    struct Case {
        int32_t written;
        int32_t read;
        int module;
    };
    for (const Case& c : {Case{50, 50, 128}, Case{10, 10, 26}, Case{30, 30, 76},
                          Case{150, 100, 255}, Case{-5, 0, 0}, Case{1, 1, 3}}) {
        SCOPED_TRACE(c.written);
        player->SetVolume(c.written);
        EXPECT_EQ(player->Volume(), c.read);
        EXPECT_EQ(host->module.volumes.back(), c.module);
    }
}

TEST_F(PluginPlaybackTest, SeeksWaitForTheOutputOnlyWhilePlaying) {
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(4242);
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));

    // The output confirms a seek by starting again.
    bool busyDuringSeek = false;
    host->module.onSeek = [&](int) {
        busyDuringSeek = player->Busy();
        post(player::WM_OutputStarted, host->run, reinterpret_cast<platform::LParam>(&playInfo));
    };
    player->SetPosition(1000);
    EXPECT_TRUE(busyDuringSeek);
    EXPECT_FALSE(player->Busy());
    EXPECT_EQ(host->module.seeks, std::vector<int>{1000});
    EXPECT_EQ(host->prepareSeeks, 1);

    // Paused: the position changes without waiting.
    player->Pause();
    host->module.onSeek = [&](int) { busyDuringSeek = player->Busy(); };
    const auto started = std::chrono::steady_clock::now();
    player->SetPosition(2000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_FALSE(busyDuringSeek);
    EXPECT_EQ(host->module.seeks, (std::vector<int>{1000, 2000}));

    // Beyond the plug-in's length nothing is asked.
    player->SetPosition(4322);
    EXPECT_EQ(host->module.seeks.size(), 2u);
}

TEST_F(PluginPlaybackTest, TheEndOfThePluginsFileStopsAndReportsTheEnd) {
    int ends = 0;
    player->OnPlayEnd = [&](TAudioPlayer&) { ++ends; };
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(4242); // no such engine stream: nothing is left to play out
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));

    post(player::WM_PluginEOF, host->run, 0);
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    EXPECT_EQ(host->module.calls.back(), "Stop");
}

TEST_F(PluginPlaybackTest, OpeningAnotherFileStopsThePluginInUse) {
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(4242);
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);

    WavSpec spec;
    spec.frames = 22050;
    ASSERT_TRUE(player->Open(wav("next.wav", spec)));
    EXPECT_EQ(host->module.calls.back(), "Stop");
    EXPECT_EQ(player->ChannelKind(), TChannelKind::StreamChannel);
    const HCHANNEL stream = player->Channel();
    // The output's notifications still queued, and a late end of the
    // plug-in's file, must not touch the new file.
    player->Play();
    post(player::WM_PluginEOF, host->run, 0);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(player->Channel(), stream);
    EXPECT_FALSE(player->OutputStarted());
}

// The waits of the plug-in path serve pending messages, so a user's command
// can run inside them. Each row runs one such command inside one wait; the
// user's command must stand: no track is started, stopped or reported ended
// behind the user's back.
TEST_F(PluginPlaybackTest, AUsersCommandInsideAWaitStands) {
    enum class Wait { Start, Seek, EndOfFile };
    enum class Action { Stop, PlayAWav, PauseTheNewTrack, EndMessage };
    struct Row {
        Wait wait;
        Action action;
        TPlayerState state;
        TChannelKind kind;
        int activity; // of the player's channel afterwards
        int ends;     // OnPlayEnd calls
    };
    constexpr int stopped = BASS_ACTIVE_STOPPED, playing = BASS_ACTIVE_PLAYING,
                  paused = BASS_ACTIVE_PAUSED;
    const Row rows[] = {
        {Wait::Start, Action::Stop, TPlayerState::Stopped, TChannelKind::PluginChannel, stopped, 0},
        {Wait::Start, Action::PlayAWav, TPlayerState::Playing, TChannelKind::StreamChannel, playing,
         0},
        {Wait::Start, Action::PauseTheNewTrack, TPlayerState::Paused, TChannelKind::StreamChannel,
         paused, 0},
        {Wait::Start, Action::EndMessage, TPlayerState::Stopped, TChannelKind::PluginChannel,
         stopped, 1},
        {Wait::Seek, Action::Stop, TPlayerState::Stopped, TChannelKind::PluginChannel, stopped, 0},
        {Wait::Seek, Action::PlayAWav, TPlayerState::Playing, TChannelKind::StreamChannel, playing,
         0},
        {Wait::Seek, Action::PauseTheNewTrack, TPlayerState::Paused, TChannelKind::StreamChannel,
         paused, 0},
        {Wait::Seek, Action::EndMessage, TPlayerState::Stopped, TChannelKind::PluginChannel,
         stopped, 1},
        {Wait::EndOfFile, Action::Stop, TPlayerState::Stopped, TChannelKind::PluginChannel, stopped,
         0},
        {Wait::EndOfFile, Action::PlayAWav, TPlayerState::Playing, TChannelKind::StreamChannel,
         playing, 0},
        {Wait::EndOfFile, Action::PauseTheNewTrack, TPlayerState::Paused,
         TChannelKind::StreamChannel, paused, 0},
        {Wait::EndOfFile, Action::EndMessage, TPlayerState::Stopped, TChannelKind::PluginChannel,
         stopped, 1},
    };
    WavSpec longSpec;
    longSpec.frames = 44100 * 20;
    const std::string wavFile = wav("user.wav", longSpec);
    WavSpec outputSpec;
    outputSpec.frames = 44100; // what the output stream still has to play: 1 s
    const std::string outputFile = wav("output.wav", outputSpec);
    const std::string file = pluginFile();

    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "wait " << int(row.wait) << ", action " << int(row.action));
        int ends = 0;
        bool acted = false;
        player->OnPlayEnd = [&](TAudioPlayer&) { ++ends; };
        host->module = FakeModule{};
        host->pluginTime = 0;
        auto act = [&, row] {
            if (row.action == Action::EndMessage) {
                post(player::WM_PluginEOF, host->run, 0);
            } else {
                player->Stop();
                if (row.action != Action::Stop) {
                    ASSERT_TRUE(player->Open(wavFile));
                    player->Play();
                }
                if (row.action == Action::PauseTheNewTrack) {
                    player->Pause();
                }
            }
            // The plug-in's own time goes on regardless.
            host->pluginTime = 250;
            acted = true;
        };
        // The stream the output would play: an engine stream, so that the
        // end-of-file wait has something to wait on.
        const HSTREAM output = player::Bass().BASS_StreamCreateFile(0, outputFile.c_str(), 0, 0, 0);
        ASSERT_NE(output, 0u);
        ASSERT_TRUE(player->Open(file));

        switch (row.wait) {
        case Wait::Start:
            host->module.onPlay = [&] { QTimer::singleShot(0, act); };
            player->Play();
            break;
        case Wait::Seek:
            startOutputOnPlay(output);
            player->Play();
            ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
            ASSERT_TRUE(player::Bass().BASS_StreamPlay(output, 0, 0));
            host->module.onSeek = [&](int) { QTimer::singleShot(0, act); };
            player->SetPosition(1000);
            break;
        case Wait::EndOfFile:
            startOutputOnPlay(output);
            player->Play();
            ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
            ASSERT_TRUE(player::Bass().BASS_StreamPlay(output, 0, 0));
            post(player::WM_PluginEOF, host->run, 0);
            QTimer::singleShot(100, act);
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return acted && ends == row.ends; }));
        // Whatever wait is still on the stack has run out by now.
        waitUntil([] { return false; }, std::chrono::milliseconds(1500));
        EXPECT_EQ(player->State(), row.state);
        EXPECT_EQ(player->ChannelKind(), row.kind);
        EXPECT_EQ(player::Bass().BASS_ChannelIsActive(player->Channel()), row.activity);
        EXPECT_EQ(ends, row.ends);
        EXPECT_FALSE(player->Busy());
        player->Stop();
        player::Bass().BASS_StreamFree(output);
    }
}

// A stopped plug-in channel releases its plug-in, so that it can be unloaded;
// starting again takes it up again.
TEST_F(PluginPlaybackTest, StoppingReleasesThePluginAndStartingSelectsItAgain) {
    ASSERT_TRUE(player->Open(pluginFile()));
    EXPECT_EQ(host->selected, FakeHost::kSlot);
    player->Stop();
    EXPECT_EQ(host->selected, -1);
    startOutputOnPlay(4242);
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(host->selected, FakeHost::kSlot);

    WavSpec spec;
    spec.frames = 22050;
    ASSERT_TRUE(player->Open(wav("engine.wav", spec))); // through the engine
    EXPECT_EQ(host->selected, -1);
}

// The player holds nothing of a plug-in it released: the volume, seeks and
// pauses of a stopped plug-in channel reach no plug-in, and a start takes up
// only the plug-in that claimed the file, never another one loaded into its
// slot since.
TEST_F(PluginPlaybackTest, AReleasedPluginIsNotCalledAndItsSlotsNewPluginNeverGetsTheFile) {
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(4242);
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    player->Stop();
    ASSERT_EQ(host->selected, -1);
    const FakeModule released = host->module;

    player->SetVolume(30);
    player->SetPosition(1000);
    player->Pause();
    player->Resume();
    EXPECT_EQ(host->module.calls, released.calls);
    EXPECT_EQ(host->module.volumes, released.volumes);
    EXPECT_EQ(host->module.seeks, released.seeks);
    EXPECT_EQ(player->Volume(), 30);

    // Unloaded, and another plug-in loaded into the same slot.
    host->id = 2;
    host->module = FakeModule{};
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    EXPECT_TRUE(host->module.calls.empty());
    EXPECT_EQ(host->selected, -1);

    // Opened again, the file is claimed anew and goes to the new plug-in.
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(4242);
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    ASSERT_FALSE(host->module.calls.empty());
    EXPECT_EQ(host->module.calls[0], "Play " + pluginFile());
}

// A plug-in's output is an engine stream: a plug-in track plays at the
// volume the player was given (muted too), reads back that volume (what
// MPRIS reports), and leaves it for the engine's tracks after it.
TEST_F(PluginPlaybackTest, APluginTrackPlaysAtTheGivenVolumeAndLeavesItForTheNext) {
    WavSpec spec;
    spec.frames = 22050;
    const std::string wavFile = wav("engine.wav", spec);
    struct Case {
        int given;
        int module;
    };
    for (const Case& c : {Case{60, 153}, Case{0, 0}}) {
        SCOPED_TRACE(c.given);
        ASSERT_TRUE(player->Open(wavFile));
        player->SetVolume(c.given);
        ASSERT_TRUE(player->Open(pluginFile()));
        EXPECT_EQ(player->Volume(), c.given);
        host->module = FakeModule{};
        // The plug-in passes its volume to its output, which sets the
        // engine's stream volume, as the real ones do.
        host->module.onVolume = [](int volume) {
            player::Bass().BASS_SetGlobalVolumes(-1, -1,
                                                 static_cast<int>(std::lround(volume / 2.55)));
        };
        startOutputOnPlay(4242);
        player->Play();
        EXPECT_EQ(host->module.volumes, std::vector<int>{c.module});
        EXPECT_EQ(player->Volume(), c.given);
        player->Stop();

        ASSERT_TRUE(player->Open(wavFile));
        EXPECT_EQ(player->Volume(), c.given);
        int stream = -1;
        player::Bass().BASS_GetGlobalVolumes(nullptr, nullptr, &stream);
        EXPECT_EQ(stream, c.given);
    }
}

// Each start is a run of its own, and the output's notifications carry the
// run they belong to: an end or a start still queued from the file before,
// even one played through the same plug-in, leaves the next file alone.
TEST_F(PluginPlaybackTest, NotificationsOfAnEarlierRunAreIgnored) {
    int ends = 0;
    player->OnPlayEnd = [&](TAudioPlayer&) { ++ends; };
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(4242);
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    const platform::WParam first = host->run;

    // The first file ends while the user moves on: its end and a last start
    // of its output are still queued when the next file starts.
    EXPECT_TRUE(writeFile(path("next.xyz"), {4, 5, 6}));
    ASSERT_TRUE(player->Open(path("next.xyz")));
    const uint32_t claimedRate = player->StreamInfo().SampleRate;
    player::TPlayInfo staleInfo{16, 128, 48000, 0, 2};
    post(player::WM_PluginEOF, first, 0);
    post(player::WM_OutputStarted, first, reinterpret_cast<platform::LParam>(&staleInfo));
    host->module.onPlay = [this] { host->pluginTime = 250; };
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_NE(host->run, first);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(player->OutputStarted());
    EXPECT_EQ(player->StreamInfo().SampleRate, claimedRate);

    // Its own notifications still count.
    post(player::WM_OutputStarted, host->run, reinterpret_cast<platform::LParam>(&playInfo));
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    post(player::WM_PluginEOF, host->run, 0);
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
}

// A start given up after its sixty checks stops the plug-in: output that
// came later would play while the state shows Ready.
TEST_F(PluginPlaybackTest, AStartGivenUpStopsAndReleasesThePlugin) {
    const std::string file = pluginFile();
    ASSERT_TRUE(player->Open(file));
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    EXPECT_EQ(host->module.calls, (std::vector<std::string>{"Play " + file, "Stop"}));
    EXPECT_EQ(host->selected, -1);
    EXPECT_EQ(player->Channel(), 0u);

    // The output of that run, late: nothing starts.
    post(player::WM_OutputStarted, host->run, reinterpret_cast<platform::LParam>(&playInfo));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(player->OutputStarted());
    EXPECT_EQ(player->State(), TPlayerState::Ready);

    // Played again, it is taken up again.
    startOutputOnPlay(4242);
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(host->selected, FakeHost::kSlot);
}

// The output's stream runs dry for a moment just as the end of the file is
// reported (the plug-in's last writes still on their way): the end waits for
// the tail instead of cutting it.
TEST_F(PluginPlaybackTest, AStallWhenTheEndArrivesDoesNotCutTheTail) {
    struct Feed {
        std::atomic<uint32_t> headBytes{44100 / 10 * 4}; // 100 ms, then dry
        std::atomic<bool> tailReleased{false};
        std::atomic<uint32_t> tailBytes{44100 / 5 * 4}; // 200 ms
        std::atomic<bool> ended{false};
    } feed;
    const STREAMPROC proc = [](HSTREAM, void* buffer, uint32_t length, void* user) -> uint32_t {
        auto& f = *static_cast<Feed*>(user);
        std::atomic<uint32_t>& source = f.headBytes > 0 ? f.headBytes : f.tailBytes;
        if (&source == &f.tailBytes && !f.tailReleased) {
            return 0;
        }
        const uint32_t count = std::min(length, source.load()) & ~3u;
        std::memset(buffer, 0, count);
        source -= count;
        if (&source == &f.tailBytes && f.tailBytes == 0) {
            f.ended = true;
            return count | BASS_STREAMPROC_END;
        }
        return count;
    };
    const HSTREAM output = player::Bass().BASS_StreamCreate(44100, 2, 0, proc, &feed);
    ASSERT_NE(output, 0u);
    int ends = 0;
    bool tailPlayedAtTheEnd = false;
    player->OnPlayEnd = [&](TAudioPlayer&) {
        ++ends;
        tailPlayedAtTheEnd = feed.ended;
    };
    ASSERT_TRUE(player->Open(pluginFile()));
    startOutputOnPlay(output);
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->OutputStarted(); }));
    ASSERT_TRUE(player::Bass().BASS_StreamPlay(output, 0, 0));
    ASSERT_TRUE(waitUntil(
        [&] { return player::Bass().BASS_ChannelIsActive(output) == BASS_ACTIVE_STALLED; }));

    // The tail comes a little later, released from inside whatever wait runs.
    int endsBeforeTheTail = -1;
    TPlayerState stateBeforeTheTail = TPlayerState::Standby;
    QTimer::singleShot(300, [&] {
        endsBeforeTheTail = ends;
        stateBeforeTheTail = player->State();
        feed.tailReleased = true;
    });
    post(player::WM_PluginEOF, host->run, 0);
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    EXPECT_EQ(endsBeforeTheTail, 0) << "the end cut the tail still to come";
    EXPECT_EQ(stateBeforeTheTail, TPlayerState::Playing);
    EXPECT_TRUE(tailPlayedAtTheEnd);
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    player::Bass().BASS_StreamFree(output);
}

} // namespace
} // namespace cadenzo::playertest
