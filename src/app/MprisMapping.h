#pragma once
// How the remote control's words map onto the player's own: the play modes
// seen as a loop status and a shuffle flag, both ways, and the playback
// status of a player's state. Plain functions, tested as tables.

#include "player/PlayerTypes.h"

#include <QString>
#include <cstdint>

namespace cadenzo::app {

// The play modes seen as a loop status and a shuffle flag, both ways. A
// stored number that is no mode reads as "None" without shuffle.
QString LoopStatusOfMode(int32_t mode);
bool ShuffleOfMode(int32_t mode);
// The mode a new loop status asks for from `mode`, or -1 for a status that
// is none of "None", "Track", "Playlist". "None" keeps Single, which also
// ends after the track.
int32_t ModeForLoopStatus(const QString& status, int32_t mode);
// The mode a new shuffle flag asks for from `mode`: Random when on; when off,
// Random becomes Cycle and any other mode stays.
int32_t ModeForShuffle(bool shuffle, int32_t mode);

// "Paused" while paused, "Playing" while the player plays and is not
// paused, else "Stopped" (also without a player).
QString PlaybackStatusOf(bool playerUsable, bool paused, player::TPlayerState state);

} // namespace cadenzo::app
