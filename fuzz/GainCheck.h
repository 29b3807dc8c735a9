#pragma once
// What every reader's loudness figures must be, whatever the input: gains
// finite and within the range any tag may carry, peaks positive and finite.
// A figure outside that stops the fuzzer.

#include "mediainfo/ReplayGain.h"

#include <cmath>
#include <cstdlib>

namespace cadenzo::fuzzing {

inline void checkGain(const mediainfo::TReplayGain& gain) {
    const auto gainOk = [](const std::optional<double>& db) {
        return !db || (std::isfinite(*db) && std::fabs(*db) <= mediainfo::kMaxGainDb);
    };
    const auto peakOk = [](const std::optional<double>& peak) {
        return !peak || (std::isfinite(*peak) && *peak > 0);
    };
    if (!gainOk(gain.TrackGainDb) || !gainOk(gain.AlbumGainDb) || !peakOk(gain.TrackPeak) ||
        !peakOk(gain.AlbumPeak)) {
        std::abort();
    }
}

} // namespace cadenzo::fuzzing
