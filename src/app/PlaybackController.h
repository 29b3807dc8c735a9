#pragma once
// The state of playback and the commands that change it, with no window in
// it: which entry plays (TrackSelection), the player behind its port, the
// play mode, pause and the user's stop, the player's volume and the volume
// bar's, the ReplayGain mode and pre-amp, and the settings each of them
// keeps in Config.Ini. The main window and the media-key service are both
// adapters over one controller: they send it the same commands, so a remote
// command obeys the rules of a click, and they show what it tells its
// listeners.
//
// Listeners are told one snapshot when something in it changed, after the
// command that changed it has done its work. The position is not in it:
// it moves on every tick, so it is read on demand (position) and a listener
// is woken only by a change of state, length, volumes, mode, entry or title,
// or by a seek.
//
// Threads: UI thread only. The player may show a box inside a command, and a
// box serves pending messages, so another command (a click, a media key) can
// run in the middle of one: every command reads the state afresh. Listeners
// may send commands from inside a notification; what those change is told
// once the current round of notifications has finished.

#include "app/PlayMode.h"
#include "app/TrackSelection.h"
#include "player/PlayerTypes.h"
#include "player/ReplayGainLevel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cadenzo::mediainfo {
struct TStreamInfo;
}
namespace cadenzo::platform {
class IniFile;
}
namespace cadenzo::playlist {
class PlaylistModel;
}

namespace cadenzo::app {

class PlayerPort;

// What the listeners are told. Muting is no state of its own: the player's
// volume at 0 is muted, and the bar keeps the level that unmuting restores.
struct PlaybackSnapshot {
    bool playerUsable = false;
    player::TPlayerState state = player::TPlayerState::Standby;
    bool paused = false;
    bool stopRequested = false;
    // Whether a seek would be taken now (PlaybackController::seekAllowed).
    bool canSeek = false;
    // The player's length of the file last opened; the position bar's.
    uint32_t lengthMs = 0;
    int playerVolume = 0;
    int barVolume = 0;
    int32_t playMode = static_cast<int32_t>(TPlayMode::Single);
    player::TReplayGainMode replayGainMode = player::TReplayGainMode::Off;
    int32_t currentIndex = 0;
    // The current entry's identity in the list (PlaylistModel::rowId), 0
    // when the current index names no row.
    uint64_t currentRowId = 0;
    // The title the window shows for the entry last started.
    std::string title;
    // The file the player has open; empty before any.
    std::string openedFile;

    bool muted() const { return playerVolume == 0; }
    bool operator==(const PlaybackSnapshot&) const = default;
};

// Told of what changed. Every call comes on the UI thread after the
// controller's own work is done; a listener may send commands back.
class PlaybackListener {
public:
    virtual ~PlaybackListener() = default;

    virtual void playbackChanged(const PlaybackSnapshot& now) = 0;
    // The pause command paused the player.
    virtual void playbackPaused() {}
    // The pause command resumed the player; `title` is the entry's.
    virtual void playbackResumed(const std::string& title) { (void)title; }
    // The stop command stopped the player.
    virtual void playbackStopped() {}
    // Playback jumped to `positionMs` (a seek, not the normal course).
    virtual void playbackSeeked(uint32_t positionMs) { (void)positionMs; }
    // Someone asked the program to end.
    virtual void quitRequested() {}
};

// Runs a settings write and shows what it throws; false when it threw.
using GuardedRun = std::function<bool(const std::function<void()>&)>;

// The position bar cannot be sought before it shows this much.
inline constexpr int kSeekThresholdMs = 200;

// What StopOrStart did.
enum class StopOrStartResult { Nothing, Stopped, Started };

class PlaybackController : private TrackView {
public:
    // `view` shows what starting an entry changes (the window's labels);
    // settings go to `settings` (which outlives the controller) through
    // `guard`. No player until setPlayer.
    PlaybackController(playlist::PlaylistModel& playlist, TrackView& view,
                       platform::IniFile& settings, GuardedRun guard,
                       RandomPick pick = ClockSeededPick);
    ~PlaybackController() override;

    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // Listeners stay registered until removed; the controller owns none.
    void addListener(PlaybackListener* listener);
    void removeListener(PlaybackListener* listener);

    // The player to use from now on (null: none, as after the close).
    void setPlayer(PlayerPort* player);
    bool hasPlayer() const { return player_ != nullptr; }
    // Reads the stored volume, the last entry played, the play mode and the
    // ReplayGain settings: the player takes the volume and the ReplayGain
    // settings, the bar the same level within 0 to 100. Only after this does
    // the close store them (a start without a usable player leaves them for
    // the next). Reading writes nothing.
    void readStoredState();
    // Writes `Last Play` and the bar's volume when readStoredState ran.
    // Throws what IniFile throws: the caller writes its own keys with them
    // and shows one error.
    void writePlayState();

    // Commands.
    void PlayEntry(int32_t index);
    void play(); // the current entry afresh, from its beginning
    void next();
    void previous();
    void random();
    // Pauses a playing player, resumes a paused one, else nothing.
    void pauseOrResume();
    // The user's stop: stays stopped, the current row loses its marker.
    void stop();
    // The main menu's "stop or start": stops the player without touching the
    // marker, or starts the entry open again.
    StopOrStartResult stopOrStart();
    // Run on every state tick while the player is Stopped.
    void endOfTrackStep();
    // Moves playback to `milliseconds` (kept within the bar's length); false
    // when refused (seekAllowed).
    bool seekTo(int milliseconds);
    // The bar's level (0 to 100) and the player's with it; nothing without a
    // player. setVolumeLevel also stores it.
    void setBarVolume(int level);
    void setVolumeLevel(int level);
    void volumeUp();
    void volumeDown();
    // One wheel message (VolumeWheel); stores the level. False when nothing
    // changed.
    bool wheel(int delta);
    // Mutes a sounding player, or gives it the bar's level back. True when
    // it muted.
    bool toggleMute();
    // Takes `mode` (any stored number) and stores it.
    void setPlayMode(int32_t mode);
    // The ReplayGain mode, heard at once on the open track and stored at
    // once (key ReplayGain).
    void setReplayGainMode(player::TReplayGainMode mode);
    // The pre-amp (clamped to -15.0..+15.0 dB, one decimal place), heard at
    // once and stored at once (key ReplayGainPreamp).
    void setReplayGainPreamp(double db);
    void setCurrentIndex(int32_t index);
    // Asks the listeners to end the program.
    void quit();
    // Compares the state with what was last told and tells what changed:
    // the state tick runs it, for what the player does by itself.
    void refresh();

    // The position bar now shows `milliseconds` (the seek threshold looks at
    // what it shows, not at the player). Told nobody until the next command
    // or refresh: the bar moves on every tick.
    void noteShownPosition(int milliseconds);
    // The volume bar now shows `level`; kept as the level unmuting restores
    // and the close stores. Told nobody until the next command or refresh.
    void noteBarVolume(int level);

    // Reads, on demand.
    PlaybackSnapshot snapshot() const;
    player::TPlayerState state() const;
    uint32_t position() const; // ms, 0 without a player
    uint32_t playLength() const;
    int playerVolume() const;
    int barVolume() const { return barVolume_; }
    bool paused() const { return selection_.IsPaused(); }
    int32_t playMode() const { return selection_.PlayMode(); }
    const player::TReplayGainSettings& replayGain() const { return replayGain_; }
    int32_t currentIndex() const { return selection_.CurrentIndex; }
    // Whether a seek would be taken now: a player that is not stopped, a
    // bar that shows at least kSeekThresholdMs, and a channel that moves
    // (PlayerPort::Seekable).
    bool seekAllowed() const;
    // The description of the file last opened; null without a player.
    const mediainfo::TStreamInfo* streamInfo() const;
    int barLengthMs() const { return barLengthMs_; }

    TrackSelection& selection() { return selection_; }
    const TrackSelection& selection() const { return selection_; }

private:
    // TrackView: forwarded to the window's, noting the bar's length and
    // position on the way.
    void enableStateTimer() override;
    void setPosition(uint32_t milliseconds) override;
    void showStream(uint32_t sampleRate, uint32_t lengthMs) override;
    int showTitle(const std::string& title) override;
    void showStarting(const std::string& title) override;
    void showOpenFailed() override;
    void showRow(int row) override;

    void setVolumes(int playerVolume, int barVolume);
    void storeVolume();
    void publish();
    template <typename Tell> void tell(Tell&& tellOne);

    playlist::PlaylistModel& playlist_;
    TrackView& view_;
    platform::IniFile& settings_;
    GuardedRun guard_;
    PlayerPort* player_ = nullptr;
    TrackSelection selection_;
    int barVolume_ = 0;
    player::TReplayGainSettings replayGain_;
    int barLengthMs_ = 0;
    int shownPositionMs_ = 0;
    bool playStateRead_ = false;
    std::vector<PlaybackListener*> listeners_;
    PlaybackSnapshot told_;
    bool publishing_ = false;
    bool publishAgain_ = false;
};

} // namespace cadenzo::app
