#pragma once
// Turning the engine's 512-sample FFT into the 30 spectrum levels the main
// window draws, and the check of the device's effect capabilities made when
// the player starts. The timer that drives the bands belongs to the player
// (TAudioPlayer::UpdateBands), and so does the box that says the effects are
// missing; what is here is the arithmetic.
//
// Threads: UI thread only.

#include "CadenzoEngine.h"
#include "player/PlayerTypes.h"

#include <array>

namespace cadenzo::player {

inline constexpr int kBandTimerMs = 33;
inline constexpr int kFftBins = 256;
using TFftMagnitudes = std::array<float, kFftBins>;

// The last FFT bin (inclusive) of each band; band 0 is bin 1 alone, band i
// covers the bins after band i - 1's up to its own. Bin 0 and the bins above
// 162 are never used.
extern const std::array<uint8_t, kBandCount> kBandLastBin;

// A band's new level from its fresh value: rises at once, otherwise falls by
// 2 per tick (not below 0) but never below the fresh value.
uint16_t SmoothBandLevel(uint16_t previous, uint16_t fresh);

// One tick of the bands: for each band the largest magnitude of its bins
// (negative ones count as 0), boosted by 1 + 0.15 x band and scaled by 80,
// rounded half to even, then smoothed against the level in `levels`.
void UpdateBandLevels(const TFftMagnitudes& magnitudes, TBandOut& levels);

// The engine's effects level from which echo, equaliser and reverb work.
inline constexpr uint32_t kEffectsSoundSystemVersion = 8;

// Whether the device whose capabilities `info` holds (filled by BASS_GetInfo)
// offers the effects beyond the flanger.
bool EffectsAvailable(const BASS_INFO& info);

} // namespace cadenzo::player
