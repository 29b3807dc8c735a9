#include "app/PlayMode.h"

namespace cadenzo::app {

EndOfTrackDecision EndOfTrack(int32_t mode, int32_t currentIndex, int32_t count) {
    if (!IsPlayMode(mode)) {
        return {};
    }
    switch (static_cast<TPlayMode>(mode)) {
    case TPlayMode::Single:
        return {EndOfTrackAction::StayStopped};
    case TPlayMode::CycleOne:
        return {EndOfTrackAction::PlayIndex, currentIndex};
    case TPlayMode::Order:
        // Compared in 64 bits: an index near the top of the range must not
        // wrap into "there is a next entry".
        if (static_cast<int64_t>(currentIndex) + 1 > static_cast<int64_t>(count) - 1) {
            return {EndOfTrackAction::StayStopped};
        }
        return {EndOfTrackAction::PlayIndex, currentIndex + 1};
    case TPlayMode::Cycle:
        return {EndOfTrackAction::PlayIndex,
                currentIndex == INT32_MAX ? INT32_MAX : currentIndex + 1};
    case TPlayMode::Random:
        return {EndOfTrackAction::PlayRandom};
    }
    return {};
}

} // namespace cadenzo::app
