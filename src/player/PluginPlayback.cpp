// TAudioPlayer's side of playing a file through an input plug-in: opening,
// the start and seek waits, volume, position, and the output emulator's
// notifications. All of it runs on the UI thread; the waits serve pending
// messages, so the emulator's notifications arrive while the player waits.

#include "platform/PendingMessages.h"
#include "player/AudioPlayer.h"

#include <QThread>
#include <QTimer>
#include <cmath>

namespace cadenzo::player {

namespace {

constexpr int kStartChecks = 60;
constexpr int kStartCheckSleepMs = 50;
constexpr int kStartedOutputMs = 200;
constexpr int kSeekWaits = 51;
constexpr int kSeekWaitSleepMs = 40;
constexpr int kEndOfFileSleepMs = 50;
constexpr int kPluginVolumeMax = 255;

// Serves pending messages, then sleeps. True when a quit was requested: the
// wait then ends early, and the quit is carried out once it has returned.
bool WaitAWhile(int milliseconds) {
    if (platform::processPendingMessages()) {
        return true;
    }
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    return false;
}

} // namespace

void TAudioPlayer::openThroughPlugin() {
    channelKind_ = TChannelKind::PluginChannel;
    channel_ = 0; // the plug-in has not been started on this file yet
    currentPluginId_ = pluginId_;
    takeUpPlugin();
}

bool TAudioPlayer::takeUpPlugin() {
    // By identity, not by slot: the plug-in may have been unloaded since,
    // and another one loaded into its slot never gets a file it did not claim.
    const int slot = pluginHost_->PluginSlot(currentPluginId_);
    currentModule_ = pluginHost_->PluginModule(slot);
    if (currentModule_ == nullptr || pluginHost_->SelectPlugin(slot) != 0) {
        currentModule_ = nullptr;
        return false;
    }
    return true;
}

void TAudioPlayer::releasePlugin() {
    pluginHost_->SelectPlugin(-1);
    // Released, it may be unloaded: nothing may call it any more.
    currentModule_ = nullptr;
}

bool TAudioPlayer::startPlugin() {
    // A stopped channel released its plug-in, which may have been unloaded
    // since: take it up again, or refuse the start.
    if (!takeUpPlugin()) {
        return false;
    }
    ++pluginRun_;
    busy_ = true;
    outputStarted_ = false;
    channel_ = 1; // marks the start until the output names its stream
    const PluginWaitMark mark = markPluginWait();
    currentModule_->Play(streamPath_.c_str());
    SetVolume(streamVolume_);

    bool started = false;
    for (int check = 0; check < kStartChecks && pluginWaitHolds(mark); ++check) {
        if (pluginHost_->PluginOutputTime(false) > kStartedOutputMs) {
            started = true;
            break;
        }
        if (WaitAWhile(kStartCheckSleepMs)) {
            break;
        }
    }
    // The user stopped, opened another file or the file already ended: their
    // command stands.
    if (!pluginWaitHolds(mark)) {
        return false;
    }
    busy_ = false;
    if (started) {
        state_ = TPlayerState::Playing;
    }
    return started;
}

void TAudioPlayer::stopPlugin() {
    if (channel_ == 0) {
        return;
    }
    if (currentModule_ != nullptr) {
        currentModule_->Stop();
    }
    channel_ = 0;
    effects_.ClearEffectHandles(dx8EffectReady_);
}

void TAudioPlayer::seekPlugin(uint32_t milliseconds) {
    if (state_ == TPlayerState::Playing && outputStarted_) {
        busy_ = true;
    }
    const PluginWaitMark mark = markPluginWait();
    pluginHost_->PrepareSeek();
    if (currentModule_ != nullptr) {
        currentModule_->SetOutputTime(static_cast<int>(milliseconds));
    }
    // The output confirms the seek by starting again (WM_OutputStarted).
    for (int waits = 0; state_ == TPlayerState::Playing && pluginWaitHolds(mark);) {
        if (!busy_) {
            enableBandTimer();
            break;
        }
        if (waits == kSeekWaits || WaitAWhile(kSeekWaitSleepMs)) {
            break;
        }
        ++waits;
    }
    // Any start or seek begun inside the wait has finished by now.
    busy_ = false;
}

uint32_t TAudioPlayer::pluginPosition() const {
    if (state_ == TPlayerState::Ready) {
        return 0;
    }
    const int ms = pluginHost_->PluginOutputTime(outputStarted_);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void TAudioPlayer::setPluginVolume(int32_t value) {
    // -1 leaves the volume as it was, as it does for the engine's channels.
    if (currentModule_ != nullptr && value >= 0) {
        // Whole numbers first, so that halves stay exact and go to the even neighbour.
        currentModule_->SetVolume(
            static_cast<int>(std::nearbyint(value * kPluginVolumeMax / 100.0)));
    }
}

void TAudioPlayer::onOutputStarted(platform::LParam playInfo) {
    busy_ = false;
    // Still queued from a plug-in the player has left: not this channel.
    if (channelKind_ != TChannelKind::PluginChannel) {
        return;
    }
    outputStarted_ = true;
    const auto* info = reinterpret_cast<const TPlayInfo*>(playInfo);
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

void TAudioPlayer::onPluginEOF() {
    busy_ = false;
    // A plug-in that finished after the player moved on to another kind of
    // channel must not stop that one.
    if (channelKind_ != TChannelKind::PluginChannel) {
        return;
    }
    const PluginWaitMark mark = markPluginWait();
    if (outputStarted_) {
        // Let the buffered sound play out, unless the user moves on meanwhile.
        while (pluginWaitHolds(mark) &&
               Bass().BASS_ChannelIsActive(channel_) == BASS_ACTIVE_PLAYING) {
            if (WaitAWhile(kEndOfFileSleepMs)) {
                break;
            }
        }
    }
    if (!pluginWaitHolds(mark)) {
        return;
    }
    Stop();
    if (OnPlayEnd) {
        OnPlayEnd(*this);
    }
}

} // namespace cadenzo::player
