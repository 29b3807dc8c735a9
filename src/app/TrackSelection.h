#pragma once
// Which playlist entry plays: the one operation that starts an entry
// (PlayEntry), next, previous and random, and the step taken when a track
// has stopped by itself. The playback controller owns one and sends its
// commands here; it reaches the player through PlayerPort and shows what
// happened through TrackView, so the whole walk through a playlist is
// tested without a window.
//
// Threads: UI thread only. The player may show a box inside Open, and a box
// serves pending messages, so a user's command can run in the middle of
// PlayEntry: the playlist is read afresh after every open.

#include "app/PlayMode.h"

#include <cstdint>
#include <functional>
#include <string>

namespace cadenzo::playlist {
class PlaylistModel;
}

namespace cadenzo::app {

class PlayerPort;

// What starting an entry changes on screen (the main window's labels, bars,
// tray and list).
class TrackView {
public:
    virtual ~TrackView() = default;

    virtual void enableStateTimer() = 0;
    // The position bar's value.
    virtual void setPosition(uint32_t milliseconds) = 0;
    // The sample rate label and the position bar's maximum of a file opened.
    virtual void showStream(uint32_t sampleRate, uint32_t lengthMs) = 0;
    // Sets the title label and returns its width in pixels.
    virtual int showTitle(const std::string& title) = 0;
    // The tray menu's pause item and the tray hint of a track that starts.
    virtual void showStarting(const std::string& title) = 0;
    // The state label, tray hint, sample rate label and spectrum of a file
    // that could not be opened.
    virtual void showOpenFailed() = 0;
    // Scrolls the list so that `row` is fully visible.
    virtual void showRow(int row) = 0;
};

// A uniform pick from 0 to count - 1 (count > 0).
using RandomPick = std::function<int32_t(int32_t count)>;

// Reseeds from the clock and picks uniformly.
int32_t ClockSeededPick(int32_t count);

inline constexpr const char* kOpenFailedTitle = "无法打开文件－文件无效或不存在";

// The title a file shows when its tags carry none: its name up to the first
// ".", empty for a name without one ("01.Intro.mp3" gives "01").
std::string FallbackTitle(const std::string& fileName);

class TrackSelection {
public:
    // `player` may be null: the sound system never started, and nothing is
    // ever asked of a player that is not there.
    TrackSelection(PlayerPort* player, playlist::PlaylistModel& playlist, TrackView& view,
                   RandomPick pick = ClockSeededPick);

    // The player to use from now on (null: none).
    void SetPlayer(PlayerPort* player) { player_ = player; }

    // Starts the entry at `index`: below 0 the last one, beyond the end the
    // first one. An entry that cannot be opened is passed over for the
    // following ones (without wrapping past the last), all in this call.
    void PlayEntry(int32_t index);

    void Play();     // the current entry afresh, from its beginning
    void Next();     // a random entry in Random mode
    void Previous(); // a random entry in Random mode
    void Random();   // a random entry whatever the mode

    // Run on every state tick while the player is Stopped.
    void EndOfTrackStep();

    // The play mode (any stored number), the user's stop (kept until an
    // entry starts) and the pause. Set by the owner's commands; an entry that
    // starts clears the stop and the pause itself.
    int32_t PlayMode() const { return playMode_; }
    bool StopRequested() const { return stopRequested_; }
    bool IsPaused() const { return isPaused_; }
    void setPlayMode(int32_t mode) { playMode_ = mode; }
    void setStopRequested(bool requested) { stopRequested_ = requested; }
    void setPaused(bool paused) { isPaused_ = paused; }

    int32_t CurrentIndex = 0;
    std::string CurrentTitle;
    int TitleWidth = 0;

private:
    // One attempt; true when the entry started or nothing more is to be
    // tried, false when the following entry should be tried.
    bool startEntry(int32_t index, int32_t& next);

    PlayerPort* player_;
    int32_t playMode_ = static_cast<int32_t>(TPlayMode::Single);
    bool stopRequested_ = false;
    bool isPaused_ = false;
    playlist::PlaylistModel& playlist_;
    TrackView& view_;
    RandomPick pick_;
};

} // namespace cadenzo::app
