#pragma once
// The ReplayGain settings of Config.Ini, section Setting: `ReplayGain` (0
// off, 1 by track, 2 by album), `ReplayGainPreamp` (dB, one decimal place,
// written with a point whatever the locale, "-3.5") and `ReplayGainNoClip`
// (1 or 0). A value that cannot be read as its setting reads as the default
// (off, 0 dB, no-clip on), so a hand-edited file never gives a level nobody
// asked for.

#include "player/ReplayGainLevel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cadenzo::platform {
class IniFile;
}

namespace cadenzo::app {

// All three keys; what is missing or unreadable is its default.
player::TReplayGainSettings ReadReplayGainSettings(const platform::IniFile& ini);

// The mode a stored number names: 1 by track, 2 by album, anything else off.
player::TReplayGainMode ReplayGainModeOf(int32_t stored);

// A pre-amp within -15.0 to +15.0 dB, rounded to one decimal place.
double ClampReplayGainPreamp(double db);
// The pre-amp a stored text names: a decimal number, optionally signed, with
// or without a fractional part, clamped and rounded as above; nullopt for
// anything else (an exponent, a comma, words, infinities).
std::optional<double> ParseReplayGainPreamp(std::string_view text);
// How the pre-amp is stored: one decimal place, "-3.5", "0.0", "12.0".
std::string ReplayGainPreampText(double db);

} // namespace cadenzo::app
