/*
 * A command that changes state goes to selection_ or straight to player_ and then calls publish(),
 * which compares a fresh snapshot() with told_ and tells the listeners when they differ.
 * selection_ calls back through the private TrackView side, where showStream and setPosition note
 * the bar's length and position on the way to the window's view. seekAllowed and seekTo work from
 * those noted numbers. Commands write their settings through guard_ after publish();
 * writePlayState writes without it.
 */
#include "app/PlaybackController.h"

#include "app/PlayerPort.h"
#include "app/ReplayGainSetting.h"
#include "app/Settings.h"
#include "app/Volume.h"
#include "platform/IniFile.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistModel.h"

#include <algorithm>
#include <climits>

namespace cadenzo::app {

using platform::IniFile;

PlaybackController::PlaybackController(playlist::PlaylistModel& playlist, TrackView& view,
                                       platform::IniFile& settings, GuardedRun guard,
                                       RandomPick pick)
    : playlist_(playlist), view_(view), settings_(settings), guard_(std::move(guard)),
      selection_(nullptr, playlist, *this, std::move(pick)) {
    // The starting state counts as told, so the first publish() is silent unless something has
    // changed since; a new listener reads snapshot() for its starting values.
    told_ = snapshot();
}

PlaybackController::~PlaybackController() = default;

void PlaybackController::addListener(PlaybackListener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void PlaybackController::removeListener(PlaybackListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

template <typename Tell> void PlaybackController::tell(Tell&& tellOne) {
    // A listener may remove itself or another while being told.
    const std::vector<PlaybackListener*> listeners = listeners_;
    for (PlaybackListener* listener : listeners) {
        // Looked up in the live list before each call, since a listener removed earlier in the
        // round may already be destroyed. One added during the round is not in the copy and waits
        // for the next.
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            tellOne(*listener);
        }
    }
}

void PlaybackController::publish() {
    // A command sent from inside a notification is told after this round,
    // not in the middle of it: every listener sees the snapshots in order.
    if (publishing_) {
        publishAgain_ = true;
        return;
    }
    publishing_ = true;
    do {
        // Cleared before the snapshot is taken, so a command sent while listeners are told sets it
        // again and brings another pass. If a listener answers level 50 with setBarVolume(40), the
        // round with 50 finishes first and a second pass tells 40. The loop ends only when a pass
        // brings no new command.
        publishAgain_ = false;
        const PlaybackSnapshot now = snapshot();
        if (now != told_) {
            told_ = now;
            tell([&now](PlaybackListener& listener) { listener.playbackChanged(now); });
        }
    } while (publishAgain_);
    publishing_ = false;
}

void PlaybackController::refresh() {
    publish();
}

// selection_ has to be given the player as well, and both are changed before publish(). Volume and
// ReplayGain are not passed on here; readStoredState does that, so it must come later to reach the
// new player.
void PlaybackController::setPlayer(PlayerPort* player) {
    player_ = player;
    selection_.SetPlayer(player);
    publish();
}

void PlaybackController::readStoredState() {
    const IniFile& ini = settings_;
    const int volume = ini.readInteger(kSectionVolume, kKeyVolume, 0);
    if (player_) {
        player_->SetVolume(volume);
    }
    // Only the bar's level is clamped: a stored 130 went to the player as 130 and becomes
    // kVolumeMax here.
    barVolume_ = std::clamp(volume, 0, kVolumeMax);
    selection_.CurrentIndex = ini.readInteger(kSectionSetting, kKeyLastPlay, 0);
    selection_.setPlayMode(ini.readInteger(kSectionSetting, kKeyPlayMode, 0));
    replayGain_ = ReadReplayGainSettings(ini);
    if (player_) {
        player_->SetReplayGain(replayGain_);
    }
    playStateRead_ = true;
    publish();
}

void PlaybackController::writePlayState() {
    // Never read, they hold the start's zeros, not the user's choice.
    if (!playStateRead_) {
        return;
    }
    settings_.writeInteger(kSectionSetting, kKeyLastPlay, selection_.CurrentIndex);
    // The bar's level, not the player's: closing while muted with the bar at 60 stores 60, not 0.
    settings_.writeInteger(kSectionVolume, kKeyVolume, barVolume_);
}

void PlaybackController::PlayEntry(int32_t index) {
    selection_.PlayEntry(index);
    publish();
}

void PlaybackController::play() {
    selection_.Play();
    publish();
}

void PlaybackController::next() {
    selection_.Next();
    publish();
}

void PlaybackController::previous() {
    selection_.Previous();
    publish();
}

void PlaybackController::random() {
    selection_.Random();
    publish();
}

void PlaybackController::pauseOrResume() {
    if (!player_) {
        return;
    }
    if (player_->State() == player::TPlayerState::Playing && !selection_.IsPaused()) {
        player_->Pause();
        selection_.setPaused(true);
        tell([](PlaybackListener& listener) { listener.playbackPaused(); });
    } else if (selection_.IsPaused()) {
        player_->Resume();
        selection_.setPaused(false);
        // Copied, because a listener may start another entry while being told and so change
        // CurrentTitle.
        const std::string title = selection_.CurrentTitle;
        tell([&title](PlaybackListener& listener) { listener.playbackResumed(title); });
    }
    publish();
}

void PlaybackController::stop() {
    if (!player_) {
        return;
    }
    // Set before Stop, so a command that runs in the middle of it already sees the stop as asked
    // for.
    selection_.setStopRequested(true);
    player_->Stop();
    tell([](PlaybackListener& listener) { listener.playbackStopped(); });
    // Read after the listeners were told, as one of them may have changed the entry. The index can
    // also name no row, such as a stored 5 with three entries in the list.
    const int32_t current = selection_.CurrentIndex;
    if (current >= 0 && current < playlist_.count()) {
        playlist_.setImageIndex(current, playlist::kImageOrdinary);
    }
    publish();
}

StopOrStartResult PlaybackController::stopOrStart() {
    if (!player_) {
        return StopOrStartResult::Nothing;
    }
    StopOrStartResult result = StopOrStartResult::Started;
    // Standby is not Stopped either, so it takes this branch too.
    if (player_->State() != player::TPlayerState::Stopped) {
        selection_.setStopRequested(true);
        player_->Stop();
        result = StopOrStartResult::Stopped;
    } else {
        player_->Play();
    }
    publish();
    return result;
}

void PlaybackController::endOfTrackStep() {
    selection_.EndOfTrackStep();
    publish();
}

bool PlaybackController::seekAllowed() const {
    // The threshold looks at the noted position: 199 refuses, 200 passes. After a seek to 150 ms
    // the next one is refused until the bar shows 200 again.
    return player_ && player_->State() != player::TPlayerState::Stopped &&
           shownPositionMs_ >= kSeekThresholdMs && player_->Seekable();
}

bool PlaybackController::seekTo(int milliseconds) {
    if (!seekAllowed()) {
        return false;
    }
    // The bar holds the target within its length, and the player goes where
    // the bar shows.
    const int target = std::clamp(milliseconds, 0, barLengthMs_);
    setPosition(static_cast<uint32_t>(target));
    player_->SetPosition(static_cast<uint32_t>(target));
    // The snapshot holds no position, so publish() alone would not tell a seek. Listeners get the
    // clamped target: 200000 asked on a bar of 180000 gives 180000.
    tell([target](PlaybackListener& listener) {
        listener.playbackSeeked(static_cast<uint32_t>(target));
    });
    publish();
    return true;
}

void PlaybackController::setVolumes(int playerVolume, int barVolume) {
    if (player_) {
        player_->SetVolume(playerVolume);
    }
    barVolume_ = std::clamp(barVolume, 0, kVolumeMax);
}

void PlaybackController::setBarVolume(int level) {
    if (!player_) {
        return;
    }
    barVolume_ = std::clamp(level, 0, kVolumeMax);
    player_->SetVolume(barVolume_);
    publish();
}

void PlaybackController::setVolumeLevel(int level) {
    if (!player_) {
        return;
    }
    setBarVolume(level);
    storeVolume();
}

void PlaybackController::storeVolume() {
    guard_([this] { settings_.writeInteger(kSectionVolume, kKeyVolume, barVolume_); });
}

void PlaybackController::volumeUp() {
    if (player_) {
        const Volumes next = VolumeUp({player_->Volume(), barVolume_});
        setVolumes(next.player, next.bar);
        publish();
    }
}

void PlaybackController::volumeDown() {
    if (player_) {
        const Volumes next = VolumeDown({player_->Volume(), barVolume_});
        setVolumes(next.player, next.bar);
        publish();
    }
}

bool PlaybackController::wheel(int delta) {
    if (!player_) {
        return false;
    }
    const std::optional<Volumes> next = VolumeWheel({player_->Volume(), barVolume_}, delta);
    if (!next) {
        return false;
    }
    setVolumes(next->player, next->bar);
    publish();
    storeVolume();
    return true;
}

bool PlaybackController::toggleMute() {
    if (!player_) {
        return false;
    }
    const bool muting = player_->Volume() != 0;
    // barVolume_ stays as it is, which makes unmuting possible: with both at 60, the first call
    // gives the player 0 and returns true, the next gives it 60 and returns false. With the bar at
    // 0 the player stays at 0.
    player_->SetVolume(muting ? 0 : barVolume_);
    publish();
    return muting;
}

void PlaybackController::setPlayMode(int32_t mode) {
    selection_.setPlayMode(mode);
    publish();
    guard_([this, mode] { settings_.writeInteger(kSectionSetting, kKeyPlayMode, mode); });
}

void PlaybackController::setReplayGainMode(player::TReplayGainMode mode) {
    replayGain_.Mode = mode;
    if (player_) {
        player_->SetReplayGain(replayGain_);
    }
    publish();
    const auto stored = static_cast<int32_t>(mode);
    guard_([this, stored] { settings_.writeInteger(kSectionSetting, kKeyReplayGain, stored); });
}

void PlaybackController::setReplayGainPreamp(double db) {
    replayGain_.PreampDb = ClampReplayGainPreamp(db);
    if (player_) {
        player_->SetReplayGain(replayGain_);
    }
    // The snapshot carries the ReplayGain mode but not the pre-amp, so a change of pre-amp alone
    // wakes no listener; replayGain() has the new value.
    publish();
    const std::string text = ReplayGainPreampText(replayGain_.PreampDb);
    guard_([this, &text] { settings_.writeString(kSectionSetting, kKeyReplayGainPreamp, text); });
}

void PlaybackController::setCurrentIndex(int32_t index) {
    selection_.CurrentIndex = index;
    publish();
}

void PlaybackController::quit() {
    tell([](PlaybackListener& listener) { listener.quitRequested(); });
}

void PlaybackController::noteShownPosition(int milliseconds) {
    shownPositionMs_ = milliseconds;
}

void PlaybackController::noteBarVolume(int level) {
    barVolume_ = std::clamp(level, 0, kVolumeMax);
}

player::TPlayerState PlaybackController::state() const {
    return player_ ? player_->State() : player::TPlayerState::Standby;
}

uint32_t PlaybackController::position() const {
    return player_ ? player_->Position() : 0;
}

uint32_t PlaybackController::playLength() const {
    return player_ ? player_->PlayLength() : 0;
}

int PlaybackController::playerVolume() const {
    return player_ ? player_->Volume() : 0;
}

const mediainfo::TStreamInfo* PlaybackController::streamInfo() const {
    return player_ ? &player_->StreamInfo() : nullptr;
}

// publish() compares every field, so a value that moves on each tick, such as the position, would
// wake the listeners on every refresh if it were added here.
PlaybackSnapshot PlaybackController::snapshot() const {
    PlaybackSnapshot now;
    now.playerUsable = player_ != nullptr;
    now.state = state();
    now.paused = selection_.IsPaused();
    now.stopRequested = selection_.StopRequested();
    now.canSeek = seekAllowed();
    now.lengthMs = playLength();
    now.playerVolume = playerVolume();
    now.barVolume = barVolume_;
    now.playMode = selection_.PlayMode();
    now.replayGainMode = replayGain_.Mode;
    now.currentIndex = selection_.CurrentIndex;
    if (now.currentIndex >= 0 && now.currentIndex < playlist_.count()) {
        // The row's identity makes a change visible when another row has moved to the same index.
        now.currentRowId = playlist_.rowId(now.currentIndex);
    }
    now.title = selection_.CurrentTitle;
    if (player_ && player_->State() != player::TPlayerState::Standby) {
        now.openedFile = player_->StreamInfo().FileName;
    }
    return now;
}

void PlaybackController::enableStateTimer() {
    view_.enableStateTimer();
}

void PlaybackController::setPosition(uint32_t milliseconds) {
    // Capped before the cast, because 3000000000 does not fit an int; it becomes INT_MAX and then
    // the bar's length. The length must already be the new stream's, so showStream has to come
    // before this call. The view gets the number uncapped.
    shownPositionMs_ = static_cast<int>(std::min<uint32_t>(milliseconds, INT_MAX));
    shownPositionMs_ = std::clamp(shownPositionMs_, 0, barLengthMs_);
    view_.setPosition(milliseconds);
}

void PlaybackController::showStream(uint32_t sampleRate, uint32_t lengthMs) {
    barLengthMs_ = static_cast<int>(std::min<uint32_t>(lengthMs, INT_MAX));
    // A shorter stream pulls the noted position down with it: 200000 shown and a new length of
    // 90000 leave 90000.
    shownPositionMs_ = std::min(shownPositionMs_, barLengthMs_);
    view_.showStream(sampleRate, lengthMs);
}

int PlaybackController::showTitle(const std::string& title) {
    return view_.showTitle(title);
}

// Like the other calls that only forward, this notes nothing and does not publish; the command
// that is running publishes once selection_ returns.
void PlaybackController::showStarting(const std::string& title) {
    view_.showStarting(title);
}

void PlaybackController::showOpenFailed() {
    view_.showOpenFailed();
}

void PlaybackController::showRow(int row) {
    view_.showRow(row);
}

} // namespace cadenzo::app
