#include "player/AudioPlayer.h"

#include "platform/Dialogs.h"
#include "platform/MessageWindow.h"
#include "player/BandLevels.h"
#include "support/SharedMemory.h"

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

std::string EngineVersionText(uint32_t version) {
    return std::to_string(version & 0xFFFFu) + "." + std::to_string(version >> 16);
}

uint32_t BytesToMilliseconds(HCHANNEL channel, BASS_BYTES bytes) {
    if (bytes < 0) {
        bytes = 0;
    }
    return mediainfo::SecondsToMilliseconds(Bass().BASS_ChannelBytes2Seconds(channel, bytes));
}

} // namespace

TAudioPlayer::TAudioPlayer(QWidget* owner, std::string libraryFolder,
                           std::unique_ptr<TPluginHost> pluginHost)
    : applicationWindow_(owner),
      pluginHost_(pluginHost ? std::move(pluginHost) : std::make_unique<TNoPluginHost>()),
      libraryFolder_(std::move(libraryFolder)) {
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
    deviceInfo_.size = sizeof(BASS_INFO);
    bass.BASS_GetInfo(&deviceInfo_);
    dx8EffectReady_ = CheckDeviceCapabilities(deviceInfo_, applicationWindow_);
    effects_.FillTables();

    int musicVolume = 0;
    int streamVolume = 0;
    bass.BASS_GetGlobalVolumes(&musicVolume, nullptr, &streamVolume);
    musicVolume_ = musicVolume;
    streamVolume_ = streamVolume;

    bassDllVer_ = EngineVersionText(bass.BASS_GetVersion());
    wmaReady_ = LoadWMALibrary(libraryFolder_, kWmaAddonFileName);

    pluginHost_->InitPluginHost();
    hostInitialised_ = true;

    sharedMemory_ = std::make_unique<support::TSharedMemory>();
    sharedMemory_->SetShareName(kPlayerShareName);
    sharedMemory_->SetSize(kPlayerShareBytes);
    sharedMemory_->SetTargetApplication(kPlayerShareTarget);
    if (sharedMemory_->OpenMemory()) {
        sharedView_ = sharedMemory_->MapMemory();
    }
}

TAudioPlayer::~TAudioPlayer() {
    if (channelKind_ == TChannelKind::PluginChannel && channel_ != 0) {
        stopPlugin();
    } else if (state_ == TPlayerState::Playing) {
        Stop();
    }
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
    messageWindow_.reset();
    configWindow_.reset();
    if (sharedMemory_) {
        if (sharedView_ != nullptr) {
            sharedMemory_->UnmapMemory(sharedView_);
            sharedView_ = nullptr;
        }
        sharedMemory_->CloseMemory();
        sharedMemory_.reset();
    }
}

platform::WindowHandle TAudioPlayer::MessageWindowHandle() const {
    return messageWindow_->handle();
}

void TAudioPlayer::ShowError(const std::string& message) {
    const int code = Bass().BASS_ErrorGetCode();
    platform::dialogs().messageBox(
        applicationWindow_, message + "\r\n(Error Code: " + std::to_string(code) + ")", "Error",
        platform::MessageIcon::Error, platform::MessageButtons::Ok);
}

TStreamDescription TAudioPlayer::GetStreamInfo(const std::string& fileName) {
    pluginIndex_ = -1;
    pluginId_ = 0;
    TStreamDescription description =
        DescribeStream(readers_, *pluginHost_, fileName, {deviceReady_, wmaReady_});
    pluginIndex_ = description.PluginIndex;
    pluginId_ = description.PluginId;
    return description;
}

void TAudioPlayer::releaseChannel() {
    switch (channelKind_) {
    case TChannelKind::StreamChannel:
    case TChannelKind::WMAChannel:
        Bass().BASS_StreamFree(channel_);
        break;
    case TChannelKind::MusicChannel:
        Bass().BASS_MusicFree(channel_);
        break;
    case TChannelKind::PluginChannel:
        if (channel_ != 0 && currentModule_ != nullptr) {
            currentModule_->Stop();
        }
        break;
    case TChannelKind::NoChannel:
        break;
    }
    // The handle is gone: nothing may reach it through the player any more,
    // and a plug-in wait still on the stack ends.
    channelKind_ = TChannelKind::NoChannel;
    channel_ = 0;
    endSyncRegistered_ = false;
    busy_ = false;
    ++pluginRun_;
    // The plug-in last used may be unloaded from now on; a file opened
    // through a plug-in selects it again.
    releasePlugin();
}

bool TAudioPlayer::Open(const std::string& fileName) {
    if (!deviceReady_) {
        platform::dialogs().messageBox(applicationWindow_, "Player is not ready !", "Confirm",
                                       platform::MessageIcon::None, platform::MessageButtons::Ok);
        return false;
    }
    // An .OGG file that cannot be opened raises from here, before any channel
    // is touched.
    const TStreamDescription description = GetStreamInfo(fileName);
    if (!description.Described) {
        return false;
    }

    releaseChannel();

    const bool throughPlugin = description.Choice == TDecoderChoice::PluginDecoder ||
                               (description.Choice == TDecoderChoice::BothDecoders && pluginFirst_);
    if (throughPlugin) {
        openThroughPlugin();
    } else {
        const BassEntryTable& bass = Bass();
        const char* path = fileName.c_str();
        if ((channel_ = bass.BASS_StreamCreateFile(0, path, 0, 0, 0)) != 0) {
            channelKind_ = TChannelKind::StreamChannel;
        } else if (wmaReady_ &&
                   (channel_ = BassWma().BASS_WMA_StreamCreateFile(0, path, 0, 0, 0)) != 0) {
            channelKind_ = TChannelKind::WMAChannel;
        } else if ((channel_ = bass.BASS_MusicLoad(0, path, 0, 0, BASS_MUSIC_CALC_LENGTH)) != 0) {
            channelKind_ = TChannelKind::MusicChannel;
        }
        if (channel_ == 0) {
            channelKind_ = TChannelKind::NoChannel;
            ShowError("Can't play the file");
            return false;
        }
        if (bass.BASS_ChannelGetFlags(channel_) & BASS_SAMPLE_8BITS) {
            bass.BASS_MusicFree(channel_);
            bass.BASS_StreamFree(channel_);
            channelKind_ = TChannelKind::NoChannel;
            channel_ = 0;
            ShowError("Sound card does not support 16-bit sources.");
            return false;
        }
    }

    effects_.ClearEffectHandles(dx8EffectReady_);
    if (channelKind_ != TChannelKind::PluginChannel) {
        applyEffects();
    }
    streamPath_ = fileName;
    streamInfo_ = description.Info;
    state_ = TPlayerState::Ready;
    return true;
}

bool TAudioPlayer::startChannel() {
    switch (channelKind_) {
    case TChannelKind::StreamChannel:
    case TChannelKind::WMAChannel:
        return Bass().BASS_StreamPlay(channel_, 0, 0) != 0;
    case TChannelKind::MusicChannel:
        return Bass().BASS_MusicPlay(channel_) != 0;
    case TChannelKind::PluginChannel:
        return startPlugin();
    case TChannelKind::NoChannel:
        break;
    }
    return false;
}

void TAudioPlayer::registerEndSync() {
    void* window = reinterpret_cast<void*>(messageWindow_->handle());
    const HSYNC sync =
        channelKind_ == TChannelKind::WMAChannel
            ? BassWma().BASS_WMA_ChannelSetSync(channel_, BASS_SYNC_END, 0, EndSyncProc, window)
            : Bass().BASS_ChannelSetSync(channel_, BASS_SYNC_END, 0, EndSyncProc, window);
    endSyncRegistered_ = sync != 0;
}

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
    } else if (state_ == TPlayerState::Playing &&
               (channelKind_ != TChannelKind::PluginChannel || outputStarted_)) {
        enableBandTimer();
    }
}

void TAudioPlayer::Play() {
    if (busy_ || channelKind_ == TChannelKind::NoChannel || state_ == TPlayerState::Playing) {
        return;
    }
    if (state_ == TPlayerState::Paused) {
        Resume();
        return;
    }
    if (state_ == TPlayerState::Stopped) {
        if (channelKind_ != TChannelKind::PluginChannel) {
            SetPosition(0);
        }
        Restart();
        return;
    }
    if (!startChannel()) {
        return;
    }
    if (channelKind_ != TChannelKind::PluginChannel) {
        registerEndSync();
    }
    state_ = TPlayerState::Playing;
    if (channelKind_ != TChannelKind::PluginChannel) {
        enableBandTimer();
    }
}

void TAudioPlayer::Restart() {
    if (state_ != TPlayerState::Stopped || busy_) {
        return;
    }
    if (!startChannel()) {
        return;
    }
    // The callback registered at the first start still reports the end of
    // the restarted channel; a channel that was stopped before its first
    // start has none yet.
    if (channelKind_ != TChannelKind::PluginChannel && !endSyncRegistered_) {
        registerEndSync();
    }
    state_ = TPlayerState::Playing;
    if (channelKind_ != TChannelKind::PluginChannel) {
        enableBandTimer();
    }
}

void TAudioPlayer::Pause() {
    if (state_ != TPlayerState::Playing) {
        return;
    }
    if (channelKind_ == TChannelKind::PluginChannel) {
        if (currentModule_ != nullptr) {
            currentModule_->Pause();
        }
    } else {
        Bass().BASS_ChannelPause(channel_);
    }
    state_ = TPlayerState::Paused;
}

void TAudioPlayer::Resume() {
    if (state_ != TPlayerState::Paused) {
        return;
    }
    if (channelKind_ == TChannelKind::PluginChannel) {
        if (currentModule_ != nullptr) {
            currentModule_->UnPause();
        }
    } else {
        Bass().BASS_ChannelResume(channel_);
    }
    state_ = TPlayerState::Playing;
    if (channelKind_ != TChannelKind::PluginChannel || outputStarted_) {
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
    const bool pluginStarting = channelKind_ == TChannelKind::PluginChannel && busy_;
    if (state_ == TPlayerState::Stopped && !pluginStarting) {
        return;
    }
    if (channelKind_ == TChannelKind::PluginChannel) {
        stopPlugin();
        busy_ = false;
        ++pluginRun_;
        releasePlugin();
    } else if (libraryLoaded_) {
        Bass().BASS_ChannelStop(channel_);
    }
    state_ = TPlayerState::Stopped;
}

uint32_t TAudioPlayer::PlayLength() const {
    BASS_BYTES bytes = 0;
    switch (channelKind_) {
    case TChannelKind::NoChannel:
        return 0;
    case TChannelKind::PluginChannel:
        return streamInfo_.Duration;
    case TChannelKind::StreamChannel:
    case TChannelKind::WMAChannel:
        bytes = Bass().BASS_StreamGetLength(channel_);
        break;
    case TChannelKind::MusicChannel:
        bytes = Bass().BASS_MusicGetLength(channel_, -1);
        break;
    }
    return BytesToMilliseconds(channel_, bytes);
}

uint32_t TAudioPlayer::Position() const {
    switch (channelKind_) {
    case TChannelKind::NoChannel:
    case TChannelKind::MusicChannel: // module music has no position here
        return 0;
    case TChannelKind::PluginChannel:
        return pluginPosition();
    case TChannelKind::StreamChannel:
    case TChannelKind::WMAChannel:
        break;
    }
    return BytesToMilliseconds(channel_, Bass().BASS_ChannelGetPosition(channel_));
}

void TAudioPlayer::SetPosition(uint32_t milliseconds) {
    // The bound is the reader's duration, not PlayLength.
    if (channelKind_ == TChannelKind::NoChannel || milliseconds > streamInfo_.Duration || busy_) {
        return;
    }
    const BASS_BYTES bytes =
        Bass().BASS_ChannelSeconds2Bytes(channel_, static_cast<float>(milliseconds) / 1000.0f);
    switch (channelKind_) {
    case TChannelKind::StreamChannel:
    case TChannelKind::WMAChannel:
        Bass().BASS_ChannelSetPosition(channel_, bytes);
        break;
    case TChannelKind::PluginChannel:
        seekPlugin(milliseconds);
        break;
    case TChannelKind::MusicChannel:
    case TChannelKind::NoChannel:
        break;
    }
}

int32_t TAudioPlayer::Volume() const {
    return channelKind_ == TChannelKind::MusicChannel ? musicVolume_ : streamVolume_;
}

void TAudioPlayer::SetVolume(int32_t value) {
    if (value > kVolumeMax) {
        value = kVolumeMax;
    } else if (value < kVolumeKeep) {
        value = 0;
    }
    if (channelKind_ == TChannelKind::MusicChannel) {
        if (libraryLoaded_) {
            Bass().BASS_SetGlobalVolumes(value, -1, -1);
        }
        musicVolume_ = value;
        return;
    }
    // The plug-in in use is told (it passes the volume to its output); the
    // engine's stream volume is set here too, so that it holds also while no
    // plug-in is held and for the engine streams after a plug-in track.
    if (channelKind_ == TChannelKind::PluginChannel) {
        setPluginVolume(value);
    }
    if (libraryLoaded_) {
        Bass().BASS_SetGlobalVolumes(-1, -1, value);
    }
    streamVolume_ = value;
}

TEffectsApi TAudioPlayer::effectsApi() const {
    const BassEntryTable& bass = Bass();
    return {bass.BASS_ChannelSetDSP,   bass.BASS_ChannelRemoveDSP, bass.BASS_ChannelSetFX,
            bass.BASS_ChannelRemoveFX, bass.BASS_FXSetParameters,  bass.BASS_FXGetParameters};
}

void TAudioPlayer::applyEffects() {
    effects_.Apply(effectsApi(), channel_, effectSet_, dx8EffectReady_);
}

void TAudioPlayer::SetSoundEffects(TEffectSet set) {
    effectSet_ = set;
    if (channelKind_ == TChannelKind::NoChannel) {
        return;
    }
    applyEffects();
}

void TAudioPlayer::EndSyncProc(HSYNC, HCHANNEL channel, uint32_t, void* user) {
    platform::MessageWindow::postMessage(reinterpret_cast<platform::WindowHandle>(user),
                                         WM_ChannelEnd, channel, 0);
}

void TAudioPlayer::UpdateBands() {
    const BassEntryTable& bass = Bass();
    if (bass.BASS_ChannelIsActive(channel_) != BASS_ACTIVE_PLAYING) {
        bandTimer_->stop();
        return;
    }
    TFftMagnitudes magnitudes{};
    if (static_cast<uint32_t>(bass.BASS_ChannelGetData(channel_, magnitudes.data(),
                                                       BASS_DATA_FFT512)) == BASS_DATA_FAILED) {
        bandLevels_.fill(0);
        return;
    }
    // A slow tick must not let further ticks queue up behind it.
    bandTimer_->stop();
    UpdateBandLevels(magnitudes, bandLevels_);
    messageWindow_->post(WM_NewFFTData, 0, 0);
    bandTimer_->start();
}

LResult TAudioPlayer::PlayerWndProc(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::kWmQueryEndSession:
        return 1; // never hold up a log-off or shutdown
    case WM_PluginEOF:
        onPluginEOF(wParam);
        return 0;
    case WM_OutputStarted:
        onOutputStarted(wParam, lParam);
        return 0;
    case WM_OutputChannel:
        // Still queued from a plug-in the player has left: not this channel.
        if (channelKind_ == TChannelKind::PluginChannel) {
            channel_ = static_cast<HCHANNEL>(wParam);
        }
        return 0;
    case WM_ChannelEnd:
        // An end reported for a channel that has since been replaced must
        // not stop the one playing now.
        if (wParam != 0 && wParam != channel_) {
            return 0;
        }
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
        pluginFirst_ = lParam != 0;
        return 0;
    default:
        return 0;
    }
}

} // namespace cadenzo::player
