/*
 * Turns one tick's FFT magnitudes into band levels: each band's peak is boosted, rounded and
 * smoothed against the caller's array, the only state carried between ticks. A separate check
 * compares the device's reported effects level with a minimum.
 */
#include "player/BandLevels.h"

#include <algorithm>
#include <cmath>

namespace cadenzo::player {

const std::array<uint8_t, kBandCount> kBandLastBin = {
    1,  2,  3,  6,  12,  18,  24,  30,  36,  42,  48,  54,  60,  66,  72,
    78, 84, 90, 96, 102, 108, 114, 120, 126, 132, 138, 144, 150, 156, 162};

namespace {

constexpr double kBandScale = 80.0;
constexpr double kBandBoostPerBand = 0.15;
constexpr uint16_t kBandFallPerTick = 2;

uint16_t RoundLevel(double value) {
    const double rounded = std::nearbyint(value); // halves to the even neighbour
    // The negated test also sends NaN to 0; with the cap below, the cast stays in range.
    if (!(rounded > 0.0)) {
        return 0;
    }
    return rounded >= 65535.0 ? uint16_t(65535) : static_cast<uint16_t>(rounded);
}

} // namespace

uint16_t SmoothBandLevel(uint16_t previous, uint16_t fresh) {
    if (previous < fresh) {
        return fresh;
    }
    // The guard stops unsigned wrap-around near 0. From 10 with fresh 3 the level becomes 8; with
    // fresh 9, 9.
    const uint16_t fallen = previous > kBandFallPerTick ? uint16_t(previous - kBandFallPerTick) : 0;
    return std::max(fallen, fresh);
}

void UpdateBandLevels(const TFftMagnitudes& magnitudes, TBandOut& levels) {
    int firstBin = 1;
    for (int band = 0; band < kBandCount; ++band) {
        const int lastBin = kBandLastBin[band];
        float peak = 0.0f;
        for (int bin = firstBin; bin <= lastBin; ++bin) {
            peak = std::max(peak, magnitudes[bin]);
        }
        firstBin = lastBin + 1;
        // Band 29 with peak 0.5 gives 5.35 x 0.5 x 80 = 214.
        const double boost = 1.0 + kBandBoostPerBand * band;
        levels[band] = SmoothBandLevel(levels[band], RoundLevel(boost * peak * kBandScale));
    }
}

bool EffectsAvailable(const BASS_INFO& info) {
    return info.soundSystemVersion >= kEffectsSoundSystemVersion;
}

} // namespace cadenzo::player
