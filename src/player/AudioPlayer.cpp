/*
 * Plays one track at a time, either through an engine channel or through a plug-in channel. Both
 * are reached through current_, which points at noChannel_ rather than null when nothing is open,
 * so calls on it need no null check. Open describes the file, drops the old channel, picks the
 * decoder and sets up effects and level; Play, Pause and Stop then move state_. Engine callbacks
 * and plug-in events arrive as messages to the message window, and PlayerWndProc turns them into
 * state changes and calls to the owner's handlers. A timer reads the band levels while sound is
 * playing.
 */
#include "player/AudioPlayer.h"

#include "platform/Dialogs.h"
#include "platform/MessageWindow.h"
#include "player/BandLevels.h"

#include <QTimer>

namespace cadenzo::player {

using platform::LParam;
using platform::LResult;
using platform::WParam;

namespace {

constexpr int32_t kVolumeMax = 100;
// -1 passes the limits on purpose: it asks the engine to leave the volume as
// it is.
constexpr int32_t kVolumeKeep = -1;

// The engine keeps the major number in the low 16 bits and the minor in the high 16: 0x00080001
// gives 1 and 8, so "1.8".
std::string EngineVersionText(uint32_t version) {
    return std::to_string(version & 0xFFFFu) + "." + std::to_string(version >> 16);
}

} // namespace

// Start-up runs in steps, and a step that fails returns before deviceReady_ is set, after which
// Open refuses files. The message window is made first because the plug-in host is handed its
// handle. A null pluginHost is replaced by a TNoPluginHost, so pluginHost_ can be used without a
// check.
TAudioPlayer::TAudioPlayer(QWidget* owner, platform::Dialogs& dialogs, std::string libraryFolder,
                           std::unique_ptr<TPluginHost> pluginHost)
    : applicationWindow_(owner), dialogs_(dialogs),
      pluginHost_(pluginHost ? std::move(pluginHost) : std::make_unique<TNoPluginHost>()),
      pluginChannel_(*pluginHost_, *this), libraryFolder_(std::move(libraryFolder)) {
    messageWindow_ = std::make_unique<platform::MessageWindow>(
        [this](unsigned message, WParam wParam, LParam lParam) {
            return PlayerWndProc(message, wParam, lParam);
        });
    pluginHost_->SetPlayerWindow(messageWindow_->handle());
    bandTimer_ = std::make_unique<QTimer>();
    bandTimer_->setInterval(kBandTimerMs);
    QObject::connect(bandTimer_.get(), &QTimer::timeout, bandTimer_.get(),
                     [this] { UpdateBands(); });

    libraryLoaded_ = LoadBASSLibrary(libraryFolder_, kEngineFileName);
    if (!libraryLoaded_) {
        bassDllVer_.clear();
        return;
    }
    const BassEntryTable& bass = Bass();
    if (bass.BASS_GetVersion() < kLowestEngineVersion) {
        ShowError("BASS version is not 1.8 or higher");
        return;
    }
    if (!bass.BASS_Init(BASS_DEVICE_DEFAULT, kDeviceRate, 0, applicationWindow_)) {
        ShowError("Can't initialize device");
        return;
    }
    if (!bass.BASS_Start()) {
        return;
    }
    deviceReady_ = true;

    deviceInfo_ = BASS_INFO{};
    // The structure carries its own size, which has to be filled in before the engine is asked to
    // complete the rest.
    deviceInfo_.size = sizeof(BASS_INFO);
    bass.BASS_GetInfo(&deviceInfo_);
    dx8EffectReady_ = EffectsAvailable(deviceInfo_);
    // Missing effects are not fatal: the user is told, start-up goes on, and the flag is passed
    // along whenever effects are applied.
    if (!dx8EffectReady_) {
        dialogs_.messageBox(
            applicationWindow_,
            "DirectX Ver 8 are not installed.\r\nSound effects except flanger are disabled.",
            "Warning", platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    }
    effects_.FillTables();

    // Starting from the engine's own volumes lets Volume() answer correctly before SetVolume was
    // ever called.
    int musicVolume = 0;
    int streamVolume = 0;
    bass.BASS_GetGlobalVolumes(&musicVolume, nullptr, &streamVolume);
    musicVolume_ = musicVolume;
    streamVolume_ = streamVolume;

    bassDllVer_ = EngineVersionText(bass.BASS_GetVersion());
    wmaReady_ = LoadWMALibrary(libraryFolder_, kWmaAddonFileName);

    pluginHost_->InitPluginHost();
    // The early returns above skip this, so the destructor shuts down only a host that was really
    // initialised.
    hostInitialised_ = true;
}

// The order matters: the channel is released while the engine library is still loaded, and the
// device is freed before its library.
TAudioPlayer::~TAudioPlayer() {
    current_->Release();
    current_ = &noChannel_;
    // Freeing the device joins the engine's threads, so no callback runs
    // after this point.
    if (libraryLoaded_) {
        Bass().BASS_Free();
        FreeBASSLibrary();
    }
    if (wmaReady_) {
        FreeWMALibrary();
    }
    bandTimer_.reset();
    if (hostInitialised_) {
        pluginHost_->ShutdownPluginHost();
    }
    // The window goes after the engine and the plug-in host, since both were given its handle to
    // post to.
    messageWindow_.reset();
}

platform::WindowHandle TAudioPlayer::MessageWindowHandle() const {
    return messageWindow_->handle();
}

// The error code describes the engine's latest call, so it is fetched before the box opens; engine
// calls made while the box is up cannot replace it.
void TAudioPlayer::ShowError(const std::string& message) {
    const int code = Bass().BASS_ErrorGetCode();
    dialogs_.messageBox(applicationWindow_,
                        message + "\r\n(Error Code: " + std::to_string(code) + ")", "Error",
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
}

TStreamDescription TAudioPlayer::GetStreamInfo(const std::string& fileName) {
    // Reset first, because describing the file may raise; the index of the previous file must not
    // survive that.
    pluginIndex_ = -1;
    TStreamDescription description =
        DescribeStream(readers_, *pluginHost_, fileName, {deviceReady_, wmaReady_});
    pluginIndex_ = description.PluginIndex;
    return description;
}

void TAudioPlayer::releaseChannel() {
    // The channel is gone: nothing may reach it through the player any more,
    // and a plug-in wait still on the stack ends.
    current_->Release();
    // Redirected before engineChannel_ is destroyed, so current_ never points at a deleted
    // channel.
    current_ = &noChannel_;
    engineChannel_.reset();
}

bool TAudioPlayer::Open(const std::string& fileName) {
    if (!deviceReady_) {
        dialogs_.messageBox(applicationWindow_, "Player is not ready !", "Confirm",
                            platform::MessageIcon::None, platform::MessageButtons::Ok);
        return false;
    }
    // An .OGG file that cannot be opened raises from here, before any channel
    // is touched.
    const TStreamDescription description = GetStreamInfo(fileName);
    if (!description.Described) {
        return false;
    }

    // From here on the previous track is gone: a file refused below leaves current_ at noChannel_,
    // while one refused above leaves the old track untouched.
    releaseChannel();

    // When both decoders can take the file, pluginFirst_ decides; with it false, a BothDecoders
    // file goes to the engine.
    const bool throughPlugin = description.Choice == TDecoderChoice::PluginDecoder ||
                               (description.Choice == TDecoderChoice::BothDecoders && pluginFirst_);
    if (throughPlugin) {
        pluginChannel_.Open(fileName, description.PluginId, description.Info.Duration);
        current_ = &pluginChannel_;
    } else {
        // The callback gets the window's handle, not the player, so the engine's thread never
        // touches the player itself.
        void* window = reinterpret_cast<void*>(messageWindow_->handle());
        std::unique_ptr<TEngineChannel> channel =
            TEngineChannel::Open(fileName, wmaReady_, {EndSyncProc, window});
        if (!channel) {
            ShowError("Can't play the file");
            return false;
        }
        if (Bass().BASS_ChannelGetFlags(channel->Handle()) & BASS_SAMPLE_8BITS) {
            channel->Release();
            ShowError("Sound card does not support 16-bit sources.");
            return false;
        }
        engineChannel_ = std::move(channel);
        current_ = engineChannel_.get();
    }

    effects_.ClearEffectHandles(dx8EffectReady_);
    // A plug-in's channel takes the effects once its output names its stream.
    if (current_->Handle() != 0) {
        applyEffects();
    }
    streamPath_ = fileName;
    // Must be set before applyReplayGain below, which reads the track's gain from it.
    streamInfo_ = description.Info;
    state_ = TPlayerState::Ready;
    // Before the first sound: the track is heard at its level from the start.
    applyReplayGain();
    return true;
}

// The timer runs only if someone listens for the levels and the bands are shown; otherwise the
// work would be wasted.
void TAudioPlayer::enableBandTimer() {
    if (OnNewFFTData && bandsShown_) {
        bandTimer_->start();
    }
}

void TAudioPlayer::SetBandsShown(bool shown) {
    if (shown == bandsShown_) {
        return;
    }
    bandsShown_ = shown;
    if (!shown) {
        bandTimer_->stop();
    } else if (state_ == TPlayerState::Playing && current_->SoundReachesDevice()) {
        // If the sound has not reached the device yet, the timer is left alone here and
        // PluginOutputStarted starts it later.
        enableBandTimer();
    }
}

// What happens depends on the state: Paused resumes, Stopped rewinds and restarts, and a freshly
// opened track simply starts. A busy channel, no channel or a playing track makes the call do
// nothing.
void TAudioPlayer::Play() {
    if (current_->Busy() || current_ == &noChannel_ || state_ == TPlayerState::Playing) {
        return;
    }
    if (state_ == TPlayerState::Paused) {
        Resume();
        return;
    }
    if (state_ == TPlayerState::Stopped) {
        current_->Rewind();
        Restart();
        return;
    }
    if (!current_->Start()) {
        return;
    }
    state_ = TPlayerState::Playing;
    // A channel whose sound comes later than its start gets the timer from PluginOutputStarted
    // instead.
    if (current_->SoundWithStart()) {
        enableBandTimer();
    }
}

void TAudioPlayer::Restart() {
    if (state_ != TPlayerState::Stopped || current_->Busy()) {
        return;
    }
    if (!current_->Start()) {
        return;
    }
    state_ = TPlayerState::Playing;
    if (current_->SoundWithStart()) {
        enableBandTimer();
    }
}

// The band timer is not stopped here: UpdateBands stops it once it finds the channel no longer
// playing.
void TAudioPlayer::Pause() {
    if (state_ != TPlayerState::Playing) {
        return;
    }
    current_->Pause();
    state_ = TPlayerState::Paused;
}

void TAudioPlayer::Resume() {
    if (state_ != TPlayerState::Paused) {
        return;
    }
    current_->Resume();
    state_ = TPlayerState::Playing;
    if (current_->SoundReachesDevice()) {
        enableBandTimer();
    }
}

void TAudioPlayer::SetPaused(bool paused) {
    if (paused) {
        Pause();
    } else {
        Resume();
    }
}

void TAudioPlayer::Stop() {
    // A restart waiting for its plug-in is still Stopped, yet must be stoppable.
    if (state_ == TPlayerState::Stopped && !current_->Busy()) {
        return;
    }
    current_->Stop();
    state_ = TPlayerState::Stopped;
}

uint32_t TAudioPlayer::PlayLength() const {
    return current_->LengthMs();
}

uint32_t TAudioPlayer::Position() const {
    return current_->PositionMs();
}

// A position past the end is ignored, not clamped: with a duration of 180000, 180000 is passed on
// and 180001 does nothing.
void TAudioPlayer::SetPosition(uint32_t milliseconds) {
    // The bound is the reader's duration, not PlayLength.
    if (current_ == &noChannel_ || milliseconds > streamInfo_.Duration || current_->Busy()) {
        return;
    }
    current_->Seek(milliseconds);
}

int32_t TAudioPlayer::Volume() const {
    return current_->PlaysAtMusicVolume() ? musicVolume_ : streamVolume_;
}

// Music and streams have separate volumes, and the current channel tells which one is meant. A
// value of 130 becomes 100, -5 becomes 0, and -1 stays -1.
void TAudioPlayer::SetVolume(int32_t value) {
    if (value > kVolumeMax) {
        value = kVolumeMax;
    } else if (value < kVolumeKeep) {
        value = 0;
    }
    if (current_->PlaysAtMusicVolume()) {
        if (libraryLoaded_) {
            Bass().BASS_SetGlobalVolumes(value, -1, -1);
        }
        musicVolume_ = value;
        return;
    }
    // A plug-in in use is told (it passes the volume to its output); the
    // engine's stream volume is set here too, so that it holds also while no
    // plug-in is held and for the engine streams after a plug-in track.
    current_->VolumeChanged(value);
    if (libraryLoaded_) {
        Bass().BASS_SetGlobalVolumes(-1, -1, value);
    }
    streamVolume_ = value;
}

TEffectsApi TAudioPlayer::effectsApi() const {
    const BassEntryTable& bass = Bass();
    // The entries are matched by position, so their order here has to follow TEffectsApi.
    return {bass.BASS_ChannelSetDSP,   bass.BASS_ChannelRemoveDSP, bass.BASS_ChannelSetFX,
            bass.BASS_ChannelRemoveFX, bass.BASS_FXSetParameters,  bass.BASS_FXGetParameters};
}

void TAudioPlayer::applyEffects() {
    effects_.Apply(effectsApi(), current_->Handle(), effectSet_, dx8EffectReady_);
}

void TAudioPlayer::SetSoundEffects(TEffectSet set) {
    // Kept even when nothing is open, so that the next track gets the set when its effects are
    // applied.
    effectSet_ = set;
    if (current_ == &noChannel_) {
        return;
    }
    applyEffects();
}

void TAudioPlayer::SetReplayGain(const TReplayGainSettings& settings) {
    replayGain_ = settings;
    applyReplayGain();
}

void TAudioPlayer::applyReplayGain() {
    // A plug-in track may have no stream yet when Open calls this. Nothing is set then, and the
    // WM_OutputChannel message brings the call again once the stream is named.
    const HCHANNEL stream = current_->SoundStream();
    if (stream == 0 || !libraryLoaded_) {
        return;
    }
    const double factor = ReplayGainFactor(streamInfo_.Gain, replayGain_);
    Bass().CADENZO_ChannelSetGain(stream, static_cast<float>(factor));
}

// Called by the engine on a thread of its own, so it only posts; the state changes when
// PlayerWndProc handles the message. The channel travels along so that a late report can be
// recognised.
void TAudioPlayer::EndSyncProc(HSYNC, HCHANNEL channel, uint32_t, void* user) {
    platform::MessageWindow::postMessage(reinterpret_cast<platform::WindowHandle>(user),
                                         WM_ChannelEnd, channel, 0);
}

void TAudioPlayer::UpdateBands() {
    const BassEntryTable& bass = Bass();
    const HCHANNEL channel = current_->Handle();
    if (bass.BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING) {
        bandTimer_->stop();
        return;
    }
    TFftMagnitudes magnitudes{};
    if (static_cast<uint32_t>(bass.BASS_ChannelGetData(channel, magnitudes.data(),
                                                       BASS_DATA_FFT512)) == BASS_DATA_FAILED) {
        // The timer keeps running after a failed read, so the next tick tries again.
        bandLevels_.fill(0);
        return;
    }
    // A slow tick must not let further ticks queue up behind it.
    bandTimer_->stop();
    UpdateBandLevels(magnitudes, bandLevels_);
    // Posted rather than called, so the owner's handler runs from PlayerWndProc and not inside
    // this tick.
    messageWindow_->post(WM_NewFFTData, 0, 0);
    bandTimer_->start();
}

void TAudioPlayer::PluginOutputStarted(const TPlayInfo* info) {
    // Without info, the channel count and sample rate found when the file was described stay in
    // force.
    if (info != nullptr) {
        streamInfo_.Channels = info->Channels;
        streamInfo_.SampleRate = info->SampleRate;
    }
    if (OnPluginStartPlay) {
        OnPluginStartPlay(*this, streamInfo_.Channels, streamInfo_.SampleRate);
    }
    enableBandTimer();
    applyEffects();
}

void TAudioPlayer::PluginFileEnded() {
    // Stopped before the owner hears of it, so a handler that opens or plays a track from
    // OnPlayEnd finds the player at rest.
    Stop();
    if (OnPlayEnd) {
        OnPlayEnd(*this);
    }
}

LResult TAudioPlayer::PlayerWndProc(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::kWmQueryEndSession:
        return 1; // never hold up a log-off or shutdown
    case WM_PluginEOF:
        pluginChannel_.OnPluginEOF(wParam);
        return 0;
    case WM_OutputStarted:
        pluginChannel_.OnOutputStarted(wParam, lParam);
        return 0;
    case WM_OutputChannel:
        pluginChannel_.OnOutputChannel(wParam);
        // The stream is named before the output starts it, so the track's
        // level holds from its first sound.
        if (current_ == &pluginChannel_) {
            applyReplayGain();
        }
        return 0;
    case WM_ChannelEnd:
        // An end reported for a channel that has since been replaced must
        // not stop the one playing now.
        if (wParam != 0 && wParam != current_->Handle()) {
            return 0;
        }
        // The engine channel ran out by itself, so only the state changes; a later Play finds
        // Stopped and rewinds.
        state_ = TPlayerState::Stopped;
        if (OnPlayEnd) {
            OnPlayEnd(*this);
        }
        return 0;
    case WM_NewFFTData:
        if (OnNewFFTData) {
            OnNewFFTData(*this, bandLevels_);
        }
        return 0;
    case WM_PluginFirst:
        // Takes effect at the next Open; the track already open keeps its decoder.
        pluginFirst_ = lParam != 0;
        return 0;
    default:
        return 0;
    }
}

} // namespace cadenzo::player
