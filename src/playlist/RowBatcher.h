#pragma once
// Hands rows to the playlist a batch at a time while a long list is being
// made, and serves pending messages between batches, so that the windows
// stay responsive without one notification per row. Used by the stored
// playlist's load and by the lists of other players.
//
// Threads: UI thread.

#include "playlist/PlaylistEntry.h"

#include <chrono>
#include <vector>

namespace cadenzo::playlist {

class PlaylistModel;

class RowBatcher {
public:
    // How long rows are made before the windows are served again: short
    // enough that no pause comes near what a user notices, long enough that
    // serving does not slow a long list down.
    static constexpr std::chrono::milliseconds kServeInterval{10};

    explicit RowBatcher(PlaylistModel& model);
    // Appends the rows not yet handed over.
    ~RowBatcher();
    RowBatcher(const RowBatcher&) = delete;
    RowBatcher& operator=(const RowBatcher&) = delete;

    // Adds a row; once kServeInterval has passed since the windows were last
    // served, appends the batch and serves them. A quit asked for meanwhile
    // is not acted on here: stopping early would have the exit write a
    // shortened list over the stored one.
    void add(PlaylistEntry entry);

private:
    using Clock = std::chrono::steady_clock;

    PlaylistModel& model_;
    std::vector<PlaylistEntry> batch_;
    Clock::time_point lastServed_;
    int sinceClockCheck_ = 0;
};

} // namespace cadenzo::playlist
