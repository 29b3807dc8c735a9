#include "player/PluginChannel.h"

#include "platform/PendingMessages.h"
#include "player/EngineLibrary.h"

#include <QThread>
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

void TPluginChannel::Open(const std::string& fileName, TPluginId plugin, uint32_t durationMs) {
    open_ = true;
    ++run_;
    fileName_ = fileName;
    durationMs_ = durationMs;
    channel_ = 0; // the plug-in has not been started on this file yet
    streamNamed_ = false;
    pluginId_ = plugin;
    takeUpPlugin();
}

bool TPluginChannel::takeUpPlugin() {
    // By identity, not by slot: the plug-in may have been unloaded since,
    // and another one loaded into its slot never gets a file it did not claim.
    const int slot = host_.PluginSlot(pluginId_);
    module_ = host_.PluginModule(slot);
    if (module_ == nullptr || host_.SelectPlugin(slot) != 0) {
        module_ = nullptr;
        return false;
    }
    return true;
}

void TPluginChannel::releasePlugin() {
    host_.SelectPlugin(-1);
    // Released, it may be unloaded: nothing may call it any more.
    module_ = nullptr;
}

void TPluginChannel::Release() {
    if (channel_ != 0 && module_ != nullptr) {
        module_->Stop();
    }
    // A wait of this channel still on the stack ends.
    open_ = false;
    channel_ = 0;
    streamNamed_ = false;
    busy_ = false;
    ++run_;
    releasePlugin();
}

bool TPluginChannel::Start() {
    // A stopped channel released its plug-in, which may have been unloaded
    // since: take it up again, or refuse the start.
    if (!takeUpPlugin()) {
        return false;
    }
    ++run_;
    busy_ = true;
    outputStarted_ = false;
    channel_ = 1; // marks the start until the output names its stream
    streamNamed_ = false;
    const WaitMark mark = markWait();
    host_.SetPluginRun(runTag());
    module_->Play(fileName_.c_str());
    owner_.ReapplyVolume();

    const platform::WaitScope wait;
    bool started = false;
    for (int check = 0; check < kStartChecks && waitHolds(mark); ++check) {
        if (host_.PluginOutputTime(false) > kStartedOutputMs) {
            started = true;
            break;
        }
        if (WaitAWhile(kStartCheckSleepMs)) {
            break;
        }
    }
    // The user stopped, opened another file or the file already ended: their
    // command stands.
    if (!waitHolds(mark)) {
        return false;
    }
    busy_ = false;
    if (!started) {
        // Given up: a plug-in whose output came later would play while the
        // state still shows Ready.
        stopPlugin();
        ++run_;
        releasePlugin();
    }
    return started;
}

void TPluginChannel::stopPlugin() {
    if (channel_ == 0) {
        return;
    }
    if (module_ != nullptr) {
        module_->Stop();
    }
    channel_ = 0;
    streamNamed_ = false;
    owner_.PluginStreamGone();
}

void TPluginChannel::Pause() {
    if (module_ != nullptr) {
        module_->Pause();
    }
}

void TPluginChannel::Resume() {
    if (module_ != nullptr) {
        module_->UnPause();
    }
}

void TPluginChannel::Stop() {
    stopPlugin();
    busy_ = false;
    ++run_;
    releasePlugin();
}

bool TPluginChannel::Seekable() const {
    if (busy_) {
        return false;
    }
    // Asked of the plug-in now, not at the open; one already unloaded has
    // no say.
    const TPluginModule* module = host_.PluginModule(host_.PluginSlot(pluginId_));
    return module == nullptr || module->Seekable();
}

void TPluginChannel::Seek(uint32_t milliseconds) {
    if (owner_.PlayerState() == TPlayerState::Playing && outputStarted_) {
        busy_ = true;
    }
    const WaitMark mark = markWait();
    host_.PrepareSeek();
    if (module_ != nullptr) {
        module_->SetOutputTime(static_cast<int>(milliseconds));
    }
    // The output confirms the seek by starting again (WM_OutputStarted).
    const platform::WaitScope wait;
    for (int waits = 0; owner_.PlayerState() == TPlayerState::Playing && waitHolds(mark);) {
        if (!busy_) {
            owner_.PluginSeekConfirmed();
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

uint32_t TPluginChannel::PositionMs() const {
    if (owner_.PlayerState() == TPlayerState::Ready) {
        return 0;
    }
    const int ms = host_.PluginOutputTime(outputStarted_);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void TPluginChannel::VolumeChanged(int32_t value) {
    // -1 leaves the volume as it was, as it does for the engine's channels.
    if (module_ != nullptr && value >= 0) {
        // Whole numbers first, so that halves stay exact and go to the even neighbour.
        module_->SetVolume(static_cast<int>(std::nearbyint(value * kPluginVolumeMax / 100.0)));
    }
}

void TPluginChannel::OnOutputChannel(platform::WParam stream) {
    // Still queued from a plug-in the player has left: not this channel.
    if (open_) {
        channel_ = static_cast<HCHANNEL>(stream);
        streamNamed_ = true;
    }
}

void TPluginChannel::OnOutputStarted(platform::WParam run, platform::LParam playInfo) {
    // Still queued from a run the channel has left (another file, a stop, a
    // start given up): not this channel.
    if (!ofCurrentRun(run)) {
        return;
    }
    busy_ = false;
    outputStarted_ = true;
    owner_.PluginOutputStarted(reinterpret_cast<const TPlayInfo*>(playInfo));
}

void TPluginChannel::OnPluginEOF(platform::WParam run) {
    // The end of a file the player has left (another file, even through the
    // same plug-in, or a stop) must not stop what plays now.
    if (!ofCurrentRun(run)) {
        return;
    }
    busy_ = false;
    const WaitMark mark = markWait();
    if (outputStarted_) {
        // Let the buffered sound play out, unless the user moves on meanwhile.
        // A stream that ran dry for a moment (the plug-in's last writes still
        // on their way) is still playing: it ends by itself once it has
        // delivered everything, as the output knows the end has come.
        const platform::WaitScope wait;
        while (waitHolds(mark)) {
            const int activity = Bass().BASS_ChannelIsActive(channel_);
            if ((activity != BASS_ACTIVE_PLAYING && activity != BASS_ACTIVE_STALLED) ||
                WaitAWhile(kEndOfFileSleepMs)) {
                break;
            }
        }
    }
    if (!waitHolds(mark)) {
        return;
    }
    owner_.PluginFileEnded();
}

} // namespace cadenzo::player
