// TAudioPlayer's side of playing a file through an input plug-in: opening,
// the start and seek waits, volume, position, and the output emulator's
// notifications. All of it runs on the UI thread; the waits serve pending
// messages, so the emulator's notifications arrive while the player waits.
// Each wait is a platform::WaitScope for its whole length: the program's end,
// asked for meanwhile, comes only after the player has left the wait.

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
    pluginHost_->SetPluginRun(pluginRunTag());
    currentModule_->Play(streamPath_.c_str());
    SetVolume(streamVolume_);

    const platform::WaitScope wait;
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
    } else {
        // Given up: a plug-in whose output came later would play while the
        // state still shows Ready.
        stopPlugin();
        ++pluginRun_;
        releasePlugin();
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
    const platform::WaitScope wait;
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

bool TAudioPlayer::ofCurrentPluginRun(platform::WParam run) const {
    return channelKind_ == TChannelKind::PluginChannel && run == pluginRunTag();
}

void TAudioPlayer::onOutputStarted(platform::WParam run, platform::LParam playInfo) {
    // Still queued from a run the player has left (another file, a stop, a
    // start given up): not this channel.
    if (!ofCurrentPluginRun(run)) {
        return;
    }
    busy_ = false;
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

void TAudioPlayer::onPluginEOF(platform::WParam run) {
    // The end of a file the player has left (another file, even through the
    // same plug-in, or a stop) must not stop what plays now.
    if (!ofCurrentPluginRun(run)) {
        return;
    }
    busy_ = false;
    const PluginWaitMark mark = markPluginWait();
    if (outputStarted_) {
        // Let the buffered sound play out, unless the user moves on meanwhile.
        // A stream that ran dry for a moment (the plug-in's last writes still
        // on their way) is still playing: it ends by itself once it has
        // delivered everything, as the output knows the end has come.
        const platform::WaitScope wait;
        while (pluginWaitHolds(mark)) {
            const int activity = Bass().BASS_ChannelIsActive(channel_);
            if ((activity != BASS_ACTIVE_PLAYING && activity != BASS_ACTIVE_STALLED) ||
                WaitAWhile(kEndOfFileSleepMs)) {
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
