#pragma once
// How loud a track plays under ReplayGain: the user's choice (off, by track,
// by album; a pre-amp; the no-clip rule) and a file's tag figures give one
// linear factor, which the player sets on the track's engine channel on top
// of the user's volume. Plain arithmetic: no Qt, no engine.

#include "mediainfo/ReplayGain.h"

#include <cstdint>

namespace cadenzo::player {

// The numbers are those Config.Ini stores (section Setting, key ReplayGain).
enum class TReplayGainMode : int32_t { Off = 0, Track = 1, Album = 2 };

// The pre-amp's range in dB, and the highest factor the engine takes on a
// channel (CADENZO_ChannelSetGain).
inline constexpr double kReplayGainPreampMinDb = -15.0;
inline constexpr double kReplayGainPreampMaxDb = 15.0;
inline constexpr double kReplayGainMaxFactor = 1000.0;

struct TReplayGainSettings {
    TReplayGainMode Mode = TReplayGainMode::Off;
    // Added to every gain, and all a file without figures gets while a mode
    // is on.
    double PreampDb = 0.0;
    // Never let the file's tagged peak pass full scale.
    bool NoClip = true;

    bool operator==(const TReplayGainSettings&) const = default;
};

// The factor for a file with `figures`: exactly 1 while the mode is Off.
// Otherwise 10^((gain + preamp) / 20), the gain of the mode's kind, else of
// the other kind (album falls back to track and track to album), else none
// (0 dB). With NoClip and a known peak (of the kind the gain came from, else
// the other kind's) the factor is lowered so that peak x factor stays at 1.
// Never above kReplayGainMaxFactor.
double ReplayGainFactor(const mediainfo::TReplayGain& figures, const TReplayGainSettings& settings);

} // namespace cadenzo::player
