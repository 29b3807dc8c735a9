// TAudioPlayer with the real engine: creation and its failures, the state
// table, lengths and positions, volume, the end of a track, destruction and
// the hidden window's message table.

#include "PlayerTestSupport.h"
#include "mediainfo/ByteSource.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QThread>
#include <filesystem>

namespace cadenzo::playertest {
namespace {

using player::TAudioPlayer;
using player::TChannelKind;
using player::TPlayerState;

// Half a second of tone: long enough to see it play, short enough to wait
// for its end.
WavSpec ShortTone() {
    // Only the frame count is changed: 22050 frames last half a second at 44100 Hz. The waits and
    // position limits in the tests below depend on that length.
    WavSpec spec;
    spec.frames = 22050;
    return spec;
}

// Builds the expected text of an error box: the message, a CR LF pair, then the engine's code in
// decimal. Message "X" with code 8 gives "X\r\n(Error Code: 8)", and the comparison is exact.
std::string ErrorBoxText(const std::string& message, int code) {
    return message + "\r\n(Error Code: " + std::to_string(code) + ")";
}

// The device starts while the player is being created, so readiness and version can be read at
// once, before any file is opened. Without a file the state is Standby, with no channel and an
// empty stream description.
TEST_F(PlayerTest, CreationWithTheEngineReadiesTheDeviceAndStaysSilent) {
    auto player = makePlayer();
    EXPECT_TRUE(player->DeviceReady());
    EXPECT_TRUE(player->WMAReady());
    EXPECT_TRUE(player->DX8EffectReady());
    EXPECT_EQ(player->BASSDLLVer(), "1.8");
    EXPECT_EQ(player->Version(), "1.2");
    EXPECT_EQ(player->State(), TPlayerState::Standby);
    EXPECT_EQ(player->ChannelKind(), TChannelKind::NoChannel);
    EXPECT_EQ(player->StreamPath(), "");
    EXPECT_EQ(player->StreamInfo().FileName, "");
    EXPECT_EQ(player->StreamInfo().SampleRate, 0u);
    EXPECT_FALSE(player->PluginFirst());
    // Creation sets the timer's interval but does not start it. At 33 ms it ticks about 30 times a
    // second once it runs.
    EXPECT_FALSE(player->BandTimer().isActive());
    EXPECT_EQ(player->BandTimer().interval(), 33);
    EXPECT_TRUE(boxes().empty());
}

// The engine cannot be bound: the player shows nothing itself (the main
// window reports it from BASSDLLVer) and refuses to open files.
TEST_F(PlayerTest, WithoutACompleteEngineNothingIsShownAndNothingOpens) {
    // The folder exists but holds nothing, so binding fails for want of the library itself and not
    // because of a bad path. The second folder in the loop is a different way to fail with the
    // same outcome.
    const std::string empty = path("no-engine");
    std::filesystem::create_directory(empty);
    for (const std::string& folder : {empty, std::string(CADENZO_LACKING_ENGINE_DIR)}) {
        SCOPED_TRACE(folder);
        // Boxes pile up over a test. Clearing them here lets the count of exactly one further down
        // hold for both folders.
        dialogs_.clear();
        auto player = makePlayer(folder);
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(player->BASSDLLVer(), "");
        EXPECT_FALSE(player->DeviceReady());
        EXPECT_FALSE(player->WMAReady());
        EXPECT_EQ(player->State(), TPlayerState::Standby);
        // A failed binding must not leave the library loaded.
        EXPECT_FALSE(player::BassLibraryLoaded());

        EXPECT_FALSE(player->Open(wav("tone.wav", ShortTone())));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, "Player is not ready !");
        EXPECT_EQ(boxes()[0].caption, "Confirm");
        EXPECT_EQ(boxes()[0].buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(player->State(), TPlayerState::Standby);

        // What the main window does anyway must not reach a missing engine.
        player->Play();
        // The volume is stored in the player as well as passed to the engine, so 50 reads back
        // although there is no device to apply it to.
        player->SetVolume(50);
        EXPECT_EQ(player->Volume(), 50);
        // Stop moves the state from Standby to Stopped even though no channel exists, and the
        // length and position then read as 0 without asking an engine.
        player->Stop();
        EXPECT_EQ(player->State(), TPlayerState::Stopped);
        EXPECT_EQ(player->PlayLength(), 0u);
        EXPECT_EQ(player->Position(), 0u);
    }
}

TEST_F(PlayerTest, ADeviceThatCannotStartIsReportedWithTheEnginesErrorCode) {
    // This must come before makePlayer, because the audio driver is chosen when the device starts
    // during creation.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto player = makePlayer();
    // Unlike an engine that cannot be bound, a device that fails to start is reported by the
    // player itself, already during creation.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, ErrorBoxText("Can't initialize device", BASS_ERROR_DRIVER));
    EXPECT_EQ(boxes()[0].caption, "Error");
    EXPECT_EQ(boxes()[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(boxes()[0].buttons, platform::MessageButtons::Ok);
    EXPECT_FALSE(player->DeviceReady());
    EXPECT_FALSE(player->WMAReady());
    // The version stays empty although the engine was there to give an error code: it is filled in
    // only when the device is ready.
    EXPECT_EQ(player->BASSDLLVer(), "");
    EXPECT_EQ(player->State(), TPlayerState::Standby);

    EXPECT_FALSE(player->Open(wav("tone.wav", ShortTone())));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].text, "Player is not ready !");
}

// Rows of the start-up the real engine never shows, played by a stand-in.
TEST_F(PlayerTest, AnOldEngineAnOutputThatWontStartAndADeviceWithoutEffects) {
    // One start-up scenario and what it must lead to. An empty boxTexts means that nothing may be
    // shown, and deviceReady also decides whether a box is a warning or an error.
    struct Row {
        const char* scenario;
        std::vector<std::string> boxTexts;
        bool deviceReady;
        std::string version;
        bool dx8EffectReady;
    };
    // An engine that is too old is an error and leaves the device unusable, while an output that
    // won't start fails without a box. Effect levels 0 and 7 give a warning but keep the device
    // ready; 8 is the lowest level here that passes without one.
    const Row rows[] = {
        {"old", {"BASS version is not 1.8 or higher\r\n(Error Code: 4242)"}, false, "", false},
        {"no-start", {}, false, "", false},
        {"dx0",
         {"DirectX Ver 8 are not installed.\r\nSound effects except flanger are disabled."},
         true,
         "1.8",
         false},
        {"dx7",
         {"DirectX Ver 8 are not installed.\r\nSound effects except flanger are disabled."},
         true,
         "1.8",
         false},
        {"dx8", {}, true, "1.8", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        dialogs_.clear();
        setenv("CADENZO_SCENARIO_ENGINE", row.scenario, 1);
        auto player = makePlayer(std::string(CADENZO_SCENARIO_ENGINE_DIR));
        unsetenv("CADENZO_SCENARIO_ENGINE");
        // The sizes must match before the loop, which uses the index of a shown box to read
        // row.boxTexts.
        ASSERT_EQ(boxes().size(), row.boxTexts.size());
        for (size_t i = 0; i < boxes().size(); ++i) {
            EXPECT_EQ(boxes()[i].text, row.boxTexts[i]);
            EXPECT_EQ(boxes()[i].caption, row.deviceReady ? "Warning" : "Error");
            EXPECT_EQ(boxes()[i].icon, row.deviceReady ? platform::MessageIcon::Warning
                                                       : platform::MessageIcon::Error);
            EXPECT_EQ(boxes()[i].buttons, platform::MessageButtons::Ok);
        }
        EXPECT_EQ(player->DeviceReady(), row.deviceReady);
        EXPECT_EQ(player->BASSDLLVer(), row.version);
        EXPECT_EQ(player->DX8EffectReady(), row.dx8EffectReady);
        EXPECT_FALSE(player->WMAReady()); // no add-on beside the stand-in
        EXPECT_EQ(player->State(), TPlayerState::Standby);
    }
}

// Files no reader describes are refused silently, although the engine could
// decode most of them; the open channel and the state stay as they were.
TEST_F(PlayerTest, FilesNoReaderDescribesAreRefusedWithoutAMessage) {
    auto player = makePlayer();
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    // The handle and path of the open file are kept so that the loop can prove that a refusal
    // replaced neither.
    const HCHANNEL channel = player->Channel();
    const std::string openPath = player->StreamPath();

    // The files fail for different reasons: a chunk placed before the format chunk, layer 2 data
    // under its own extension and under .mp1, sound wave data without an extension, and content
    // that is not audio.
    WavSpec chunked = ShortTone();
    chunked.chunkBeforeFormat = true;
    const std::vector<uint8_t> layer2 = readFile(engineDataFile("sine1k-layer2.mp2"));
    // Without this check an unreadable source would produce an empty .mp1 file, which would be
    // refused for the wrong reason.
    ASSERT_FALSE(layer2.empty());
    EXPECT_TRUE(writeFile(path("layer2.mp1"), layer2));
    EXPECT_TRUE(writeFile(path("no-extension"), makeWav(ShortTone())));

    for (const std::string& file :
         {engineDataFile("sine1k-layer2.mp2"), path("layer2.mp1"), wav("chunked.wav", chunked),
          path("no-extension"), mediaDataFile("not-audio.mp3")}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(player->Open(file));
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(player->State(), TPlayerState::Ready);
        EXPECT_EQ(player->Channel(), channel);
        EXPECT_EQ(player->StreamPath(), openPath);
    }
}

// The reader accepts the header but no decoder takes what follows: the
// previous channel is gone, the state is left as it was.
TEST_F(PlayerTest, AFileNoDecoderTakesShowsCantPlayAndReleasesTheChannel) {
    auto player = makePlayer();
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    const HCHANNEL previous = player->Channel();
    WavSpec unknownCodec = ShortTone();
    // The format tag is the only difference from the tone that opened just before, so nothing else
    // can cause the refusal.
    unknownCodec.formatTag = 0x7A7A;

    EXPECT_FALSE(player->Open(wav("codec.wav", unknownCodec)));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Error");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The number after the prefix is the engine's choice and is left open, except that it
    // must not be BASS_OK, as the next check shows.
    EXPECT_EQ(boxes()[0].text.rfind("Can't play the file\r\n(Error Code: ", 0), 0u)
        << boxes()[0].text;
    EXPECT_NE(boxes()[0].text, ErrorBoxText("Can't play the file", BASS_OK));
    EXPECT_EQ(player->ChannelKind(), TChannelKind::NoChannel);
    EXPECT_EQ(player->Channel(), 0u);
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    // A released handle and a channel that merely stopped both answer BASS_ACTIVE_STOPPED. The
    // error code tells them apart: BASS_ERROR_HANDLE means the handle no longer exists. It must be
    // read right after this call, since it describes the latest one.
    EXPECT_EQ(player::Bass().BASS_ChannelIsActive(previous), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(player::Bass().BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    // Nothing left to play or stop.
    player->Play();
    // The state still says Ready from the first file, yet Play finds no channel and so must not
    // move on to Playing.
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    EXPECT_EQ(player->PlayLength(), 0u);
}

// Each format goes to the decoder that takes it; a WMA file is left to the
// add-on, whose end callback reports its end like the engine's. Ogg Opus and
// Ogg FLAC named .ogg are described and played like Ogg Vorbis.
TEST_F(PlayerTest, EachFormatOpensAsItsKindOfChannelAndReportsItsEnd) {
    auto player = makePlayer();
    const std::string opusAsOgg = path("opus.ogg");
    ASSERT_TRUE(std::filesystem::copy_file(mediaDataFile("opus-tags.opus"), opusAsOgg));
    struct Row {
        std::string file;
        TChannelKind kind;
        uint32_t lengthMs; // as ffprobe gives it
    };
    const Row rows[] = {
        {engineDataFile("sine440-cbr128.mp3"), TChannelKind::StreamChannel, 1541},
        {engineDataFile("sine440.ogg"), TChannelKind::StreamChannel, 1500},
        {engineDataFile("sine440-wmav2.wma"), TChannelKind::WMAChannel, 1532},
        {opusAsOgg, TChannelKind::StreamChannel, 1000},
        {mediaDataFile("flac-in-ogg.ogg"), TChannelKind::StreamChannel, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        int ends = 0;
        player->OnPlayEnd = [&](TAudioPlayer&) { ++ends; };
        ASSERT_TRUE(player->Open(row.file));
        EXPECT_EQ(player->ChannelKind(), row.kind);
        EXPECT_EQ(player->StreamPath(), row.file);
        EXPECT_EQ(player->StreamInfo().FileName, row.file);
        EXPECT_GT(player->StreamInfo().SampleRate, 0u);
        // The decoder's length, not the reader's estimate (a WMA file's
        // duration counts the whole file at its highest bit rate).
        EXPECT_NEAR(double(player->PlayLength()), double(row.lengthMs), 60.0);
        player->Play();
        ASSERT_EQ(player->State(), TPlayerState::Playing);
        ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
        EXPECT_EQ(player->State(), TPlayerState::Stopped);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PlayerTest, PlayTwiceStartsOnceAndReportsOneEnd) {
    auto player = makePlayer();
    int ends = 0;
    player->OnPlayEnd = [&](TAudioPlayer&) { ++ends; };
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    // Play on a playing channel changes nothing. In particular it must not register the end
    // callback again, which the count at the end of the test would reveal.
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);

    ASSERT_TRUE(waitUntil([&] { return player->State() == TPlayerState::Stopped; }));
    // A second registration of the end callback would report the end twice.
    waitUntil([&] { return ends > 1; }, std::chrono::milliseconds(500));
    // The wait before this normally runs out its 500 ms, and its result is not checked: it only
    // gives a second report time to arrive.
    EXPECT_EQ(ends, 1);
}

TEST_F(PlayerTest, StopRightAfterOpenThenPlayStartsFromTheBeginningAndEnds) {
    auto player = makePlayer();
    int ends = 0;
    player->OnPlayEnd = [&](TAudioPlayer&) { ++ends; };
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    // Stop is accepted on a channel that has never played and takes the state from Ready to
    // Stopped.
    player->Stop();
    EXPECT_EQ(player->State(), TPlayerState::Stopped);

    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    // Playback is already running, so the position need not be 0. The limit of 250 ms, half the
    // tone, leaves room for a slow machine.
    EXPECT_LT(player->Position(), 250u);
    ASSERT_TRUE(waitUntil([&] { return player->State() == TPlayerState::Stopped; }));
    // The Stop before playing reports no end, or the count would be 2. OnPlayEnd is for a track
    // that runs out, not for one that is stopped.
    EXPECT_EQ(ends, 1);
}

TEST_F(PlayerTest, ATrackPlayedToItsEndStopsOnTheUiThreadAndReplays) {
    auto player = makePlayer();
    // Storing the thread of each end gives both facts needed: the size is the number of ends, the
    // entries say where the handler ran.
    std::vector<QThread*> endThreads;
    player->OnPlayEnd = [&](TAudioPlayer& sender) {
        EXPECT_EQ(&sender, player.get());
        endThreads.push_back(QThread::currentThread());
    };
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    const HCHANNEL channel = player->Channel();
    player->Play();
    ASSERT_TRUE(waitUntil([&] { return player->State() == TPlayerState::Stopped; }));
    ASSERT_EQ(endThreads.size(), 1u);
    EXPECT_EQ(endThreads[0], QCoreApplication::instance()->thread());
    // The channel survives its end, so the second Play restarts the same handle without a new
    // Open.
    EXPECT_EQ(player->Channel(), channel);
    EXPECT_EQ(player->ChannelKind(), TChannelKind::StreamChannel);

    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    // The first run left the channel at its end, near 500 ms. A position below 250 ms shows that
    // Play went back to the beginning.
    EXPECT_LT(player->Position(), 250u);
    ASSERT_TRUE(waitUntil([&] { return player->State() == TPlayerState::Stopped; }));
    EXPECT_EQ(endThreads.size(), 2u);
}

TEST_F(PlayerTest, PauseResumeAndStopFollowTheStateTable) {
    auto player = makePlayer();
    WavSpec long_tone;
    // 132300 frames are three seconds at 44100 Hz, long enough that the tone cannot run out
    // between the steps and turn an expected Playing into Stopped.
    long_tone.frames = 44100 * 3;
    ASSERT_TRUE(player->Open(wav("tone.wav", long_tone)));
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    player->Pause(); // only while playing
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    player->Play();
    ASSERT_EQ(player->State(), TPlayerState::Playing);
    // Waiting for real progress makes sure that the pause meets a channel that is sounding, not
    // one that has just been started.
    ASSERT_TRUE(waitUntil([&] { return player->Position() > 100; }));

    player->SetPaused(true);
    EXPECT_EQ(player->State(), TPlayerState::Paused);
    // The engine is asked as well, so that the player's state cannot change while the channel
    // itself plays on.
    EXPECT_EQ(player::Bass().BASS_ChannelIsActive(player->Channel()), BASS_ACTIVE_PAUSED);
    player->Play(); // resumes
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    player->Pause();
    // SetPaused(false) resumes just as Play did above, and SetPaused(true) pauses like Pause.
    player->SetPaused(false);
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_EQ(player::Bass().BASS_ChannelIsActive(player->Channel()), BASS_ACTIVE_PLAYING);

    player->Stop();
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
    EXPECT_EQ(player::Bass().BASS_ChannelIsActive(player->Channel()), BASS_ACTIVE_STOPPED);
    player->Resume(); // only while paused
    EXPECT_EQ(player->State(), TPlayerState::Stopped);
}

// Lengths in milliseconds round halves to the even neighbour: 8500 and 9500
// frames at 8000 Hz are 1062.5 and 1187.5 ms.
TEST_F(PlayerTest, LengthsAndPositionsAreMillisecondsRoundedHalfToEven) {
    auto player = makePlayer();
    struct Case {
        size_t frames;
        uint32_t expectedMs;
    };
    // 1062.5 becoming 1062 rules out rounding halves up, which would give 1063. 1187.5 becoming
    // 1188 rules out cutting off the fraction, which would give 1187. 8000 frames are exactly 1000
    // ms and need no rounding.
    for (const Case& c : {Case{8500, 1062}, Case{9500, 1188}, Case{8000, 1000}}) {
        SCOPED_TRACE(c.frames);
        WavSpec spec;
        spec.rate = 8000;
        spec.frames = c.frames;
        ASSERT_TRUE(player->Open(wav("rounding.wav", spec)));
        EXPECT_EQ(player->PlayLength(), c.expectedMs);
        // The reader's duration and the decoder's length are computed separately and must round
        // alike, because seeks are limited by the first while PlayLength reports the second.
        EXPECT_EQ(player->StreamInfo().Duration, c.expectedMs);
        EXPECT_EQ(player->Position(), 0u);
    }
}

// The seek bound is the reader's duration, and 0 ms is always allowed.
TEST_F(PlayerTest, SeeksBeyondTheDescribedDurationAreIgnored) {
    auto player = makePlayer();
    WavSpec spec;
    spec.rate = 8000;
    spec.frames = 8500; // 1062 ms
    ASSERT_TRUE(player->Open(wav("seek.wav", spec)));
    const uint32_t duration = player->StreamInfo().Duration;
    ASSERT_EQ(duration, 1062u);

    player->SetPosition(500);
    EXPECT_EQ(player->Position(), 500u);
    // A seek to 1063 is dropped, not shortened to the end: the position stays at 500.
    player->SetPosition(duration + 1);
    EXPECT_EQ(player->Position(), 500u);
    // The bound itself is included, so 1062 is accepted.
    player->SetPosition(duration);
    EXPECT_EQ(player->Position(), duration);
    player->SetPosition(0);
    EXPECT_EQ(player->Position(), 0u);

    // An empty file can only be sought to 0 ms.
    WavSpec empty;
    // With no frames the duration is 0, which leaves 0 as the one position within the bound.
    empty.frames = 0;
    ASSERT_TRUE(player->Open(wav("empty.wav", empty)));
    EXPECT_EQ(player->StreamInfo().Duration, 0u);
    player->SetPosition(0);
    EXPECT_EQ(player->Position(), 0u);
}

TEST_F(PlayerTest, VolumeIsLimitedAndMinusOneLeavesTheDeviceAlone) {
    auto player = makePlayer();
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    auto engineStreamVolume = [] {
        // -100 lies outside the volume range, so it would show up in the comparison if the engine
        // did not write its answer. The other two outputs are not wanted and are passed as null.
        int stream = -100;
        player::Bass().BASS_GetGlobalVolumes(nullptr, nullptr, &stream);
        return stream;
    };
    // The value given to SetVolume, the value Volume then returns, and the stream volume the
    // engine reports.
    struct Case {
        int32_t written;
        int32_t read;
        int engine;
    };
    player->SetVolume(40);
    // The order matters: -1 leaves the engine at the volume set before it, so the case for 40 must
    // come directly ahead. -1 is also kept as it is when read back, while -5 is raised to 0 and
    // 150 lowered to 100.
    for (const Case& c : {Case{150, 100, 100}, Case{-5, 0, 0}, Case{40, 40, 40}, Case{-1, -1, 40},
                          Case{100, 100, 100}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.written);
        player->SetVolume(c.written);
        EXPECT_EQ(player->Volume(), c.read);
        EXPECT_EQ(engineStreamVolume(), c.engine);
    }
    // The volume belongs to the device: the next stream keeps it.
    player->SetVolume(70);
    ASSERT_TRUE(player->Open(wav("other.wav", ShortTone())));
    EXPECT_EQ(player->Volume(), 70);
    EXPECT_EQ(engineStreamVolume(), 70);
}

TEST_F(PlayerTest, DestroyingThePlayerWhilePlayingLeavesNothingBehind) {
    // The second round shows that the engine can be loaded and used again after the first player
    // has unloaded it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto player = makePlayer();
        bool ended = false;
        player->OnPlayEnd = [&](TAudioPlayer&) { ended = true; };
        // A handler is needed for the band timer to run at all. With it and two effects in place,
        // the player is destroyed while its timer, effects and channel are in use.
        player->OnNewFFTData = [](TAudioPlayer&, const player::TBandOut&) {};
        player->SetSoundEffects(player::kFlangerEffect | player::kEchoEffect);
        ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
        player->Play();
        ASSERT_TRUE(waitUntil([&] { return player->Position() > 50; }));
        // The handle has to be fetched while the player lives; afterwards it is used only to ask
        // whether the window still exists.
        const platform::WindowHandle window = player->MessageWindowHandle();
        player.reset();
        EXPECT_FALSE(player::BassLibraryLoaded());
        EXPECT_FALSE(player::WmaLibraryLoaded());
        EXPECT_FALSE(platform::MessageWindow::isWindow(window));
        // Nothing of the player may run afterwards: no end, no band tick.
        waitUntil([] { return false; }, std::chrono::milliseconds(700));
        // The tone had less than 450 ms left when the player was destroyed, so an end that was
        // still going to be reported would have arrived within the 700 ms of waiting.
        EXPECT_FALSE(ended);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PlayerTest, TheHiddenWindowAnswersTheSessionEndQueryAndThePluginFirstMessage) {
    auto player = makePlayer();
    const platform::WindowHandle window = player->MessageWindowHandle();
    // The answer 1 lets the session end. The static query on the next line must agree, and a
    // message the window has no entry for is answered with 0.
    EXPECT_EQ(platform::MessageWindow::sendMessage(window, platform::kWmQueryEndSession, 0, 0), 1);
    EXPECT_TRUE(platform::MessageWindow::queryEndSession());
    EXPECT_EQ(platform::MessageWindow::sendMessage(window, platform::kWmUser + 500, 1, 1), 0);

    // A posted message takes effect only when the event loop runs, hence the waits. The last
    // argument carries the new value of the flag: 1 sets it, 0 clears it.
    platform::MessageWindow::postMessage(window, player::WM_PluginFirst, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return player->PluginFirst(); }));
    platform::MessageWindow::postMessage(window, player::WM_PluginFirst, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return !player->PluginFirst(); }));
}

// An end reported for a channel that was replaced since must not stop the
// file opened after it; an end naming no channel is taken as the current's.
TEST_F(PlayerTest, AnEndReportedForAReplacedChannelIsIgnored) {
    auto player = makePlayer();
    ASSERT_TRUE(player->Open(wav("first.wav", ShortTone())));
    const HCHANNEL first = player->Channel();
    ASSERT_TRUE(player->Open(wav("second.wav", ShortTone())));
    // The two handles must differ, because the comparison of handles is what lets the player
    // recognise a late end.
    ASSERT_NE(player->Channel(), first);
    player->Play();
    const platform::WindowHandle window = player->MessageWindowHandle();
    // The callback is called directly, as the engine would call it, with the replaced channel and
    // the window handle as its user value. It passes the end on to that window, so events must run
    // before the result can be judged.
    TAudioPlayer::EndSyncProc(0, first, 0, reinterpret_cast<void*>(window));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // Only about 100 ms of the half-second tone have passed, so the second file cannot have
    // reached its own end yet.
    EXPECT_EQ(player->State(), TPlayerState::Playing);

    platform::MessageWindow::postMessage(window, player::WM_ChannelEnd, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return player->State() == TPlayerState::Stopped; }));
}

// The one error Open lets through: an .OGG file that cannot be opened. The
// general error handler shows it and the player carries on as before.
TEST_F(PlayerTest, AnOggFileThatCannotBeOpenedReachesTheGeneralErrorHandler) {
    auto player = makePlayer();
    ASSERT_TRUE(player->Open(wav("tone.wav", ShortTone())));
    const HCHANNEL channel = player->Channel();
    // A folder with this extension exists, and is taken for an Ogg file by its name, but cannot be
    // opened as one.
    const std::string unopenable = path("folder.ogg");
    std::filesystem::create_directory(unopenable);

    // Open itself shows no box for this error; the exception is all the caller gets.
    EXPECT_THROW(player->Open(unopenable), mediainfo::FileOpenError);
    EXPECT_TRUE(boxes().empty());

    // RunGuarded catches the exception, shows it and returns false. It returns true when the call
    // ends normally, as with the Stop at the end of the test.
    EXPECT_FALSE(platform::RunGuarded(nullptr, [&] { (void)player->Open(unopenable); }));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Error");
    EXPECT_EQ(boxes()[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(boxes()[0].buttons, platform::MessageButtons::Ok);
    EXPECT_NE(boxes()[0].text.find(unopenable), std::string::npos) << boxes()[0].text;

    // Nothing was touched: the open file is still there and plays.
    EXPECT_EQ(player->State(), TPlayerState::Ready);
    EXPECT_EQ(player->Channel(), channel);
    player->Play();
    EXPECT_EQ(player->State(), TPlayerState::Playing);
    EXPECT_TRUE(platform::RunGuarded(nullptr, [&] { player->Stop(); }));
    EXPECT_EQ(boxes().size(), 1u);
}

} // namespace
} // namespace cadenzo::playertest
