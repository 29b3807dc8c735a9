/*
 * Settles which kind of gain applies, turns decibels into a linear factor, then lowers that factor
 * for the peak and caps it. The order matters, as the peak test needs the finished factor.
 */
#include "player/ReplayGainLevel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace cadenzo::player {

double ReplayGainFactor(const mediainfo::TReplayGain& figures,
                        const TReplayGainSettings& settings) {
    if (settings.Mode == TReplayGainMode::Off) {
        return 1.0;
    }
    bool albumKind = settings.Mode == TReplayGainMode::Album;
    const auto gainOf = [&](bool album) {
        return album ? figures.AlbumGainDb : figures.TrackGainDb;
    };
    const auto peakOf = [&](bool album) { return album ? figures.AlbumPeak : figures.TrackPeak; };

    std::optional<double> gainDb = gainOf(albumKind);
    if (!gainDb && gainOf(!albumKind)) {
        // The peak that belongs with a gain is of the gain's own kind.
        albumKind = !albumKind;
        gainDb = gainOf(albumKind);
    }
    // A gain of -8 dB with a pre-amp of 2 gives 10^(-0.3), about 0.5.
    double factor = std::pow(10.0, (gainDb.value_or(0.0) + settings.PreampDb) / 20.0);

    if (settings.NoClip) {
        const std::optional<double> peak =
            peakOf(albumKind) ? peakOf(albumKind) : peakOf(!albumKind);
        // Only ever lowers: peak 0.8 with factor 2 reaches 1.6, so the factor becomes 1.25. A zero
        // peak would divide by zero.
        if (peak && *peak > 0.0 && *peak * factor > 1.0) {
            factor = 1.0 / *peak;
        }
    }
    return std::min(factor, kReplayGainMaxFactor);
}

} // namespace cadenzo::player
