/*
 * Translates between stored play mode numbers and the MPRIS words for looping, shuffling and
 * playback status. Five modes fold into fewer combinations (Single and Order both read as "None"),
 * so the reverse functions also take the current mode to decide what to keep.
 */
#include "app/MprisMapping.h"

#include "app/PlayMode.h"

namespace cadenzo::app {
namespace {

constexpr const char* kLoopNone = "None";
constexpr const char* kLoopTrack = "Track";
constexpr const char* kLoopPlaylist = "Playlist";

// It is constexpr so that its results can serve as case labels over a plain int32_t.
constexpr int32_t ModeNumber(TPlayMode mode) {
    return static_cast<int32_t>(mode);
}

} // namespace

QString LoopStatusOfMode(int32_t mode) {
    switch (mode) {
    case ModeNumber(TPlayMode::CycleOne):
        return kLoopTrack;
    case ModeNumber(TPlayMode::Cycle):
    case ModeNumber(TPlayMode::Random):
        return kLoopPlaylist;
    default:
        return kLoopNone;
    }
}

bool ShuffleOfMode(int32_t mode) {
    return mode == ModeNumber(TPlayMode::Random);
}

int32_t ModeForLoopStatus(const QString& status, int32_t mode) {
    if (status == QLatin1String(kLoopTrack)) {
        return ModeNumber(TPlayMode::CycleOne);
    }
    if (status == QLatin1String(kLoopPlaylist)) {
        // Asked for while Random is on, this also ends shuffling: 4 becomes 3.
        return ModeNumber(TPlayMode::Cycle);
    }
    if (status == QLatin1String(kLoopNone)) {
        return mode == ModeNumber(TPlayMode::Single) ? mode : ModeNumber(TPlayMode::Order);
    }
    return -1;
}

int32_t ModeForShuffle(bool shuffle, int32_t mode) {
    if (shuffle) {
        return ModeNumber(TPlayMode::Random);
    }
    // Random and Cycle both read as "Playlist", so switching shuffle off leaves the loop status
    // unchanged.
    return mode == ModeNumber(TPlayMode::Random) ? ModeNumber(TPlayMode::Cycle) : mode;
}

QString PlaybackStatusOf(bool playerUsable, bool paused, player::TPlayerState state) {
    if (playerUsable && paused) {
        return QStringLiteral("Paused");
    }
    return playerUsable && state == player::TPlayerState::Playing ? QStringLiteral("Playing")
                                                                  : QStringLiteral("Stopped");
}

} // namespace cadenzo::app
