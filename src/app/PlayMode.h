#pragma once
// The five play modes and what each does when a track has stopped by itself.
// Plain C++: the step is a table from (mode, current entry, count) to what
// to do next, so it is tested without a window or a player.

#include <cstdint>

namespace cadenzo::app {

// Stored in Config.Ini as the number; the menus list the modes in this order.
enum class TPlayMode : int32_t {
    Single = 0,
    CycleOne = 1,
    Order = 2,
    Cycle = 3,
    Random = 4,
};

inline constexpr int kPlayModeCount = 5;

// True for the numbers 0 to 4; any other stored number is no mode at all
// (no menu item checked, nothing happens at a track's end).
inline bool IsPlayMode(int32_t value) {
    return value >= 0 && value < kPlayModeCount;
}

// What the main window does when the player stopped by itself.
enum class EndOfTrackAction {
    Nothing,     // an unknown mode
    StayStopped, // StopRequested := true, the player told to stop
    PlayIndex,   // PlayEntry with the index given
    PlayRandom,  // a random entry
};

struct EndOfTrackDecision {
    EndOfTrackAction action = EndOfTrackAction::Nothing;
    int32_t index = 0; // for PlayIndex
};

// The step for `mode` (its stored number) with `currentIndex` current in a
// playlist of `count` entries. Cycle asks for currentIndex + 1 and leaves the
// wrap to the bounds rule of PlayEntry.
EndOfTrackDecision EndOfTrack(int32_t mode, int32_t currentIndex, int32_t count);

} // namespace cadenzo::app
