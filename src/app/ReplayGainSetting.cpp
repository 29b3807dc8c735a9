/*
 * Turns the stored ReplayGain values into player settings and a pre-amp back into text. Parsing
 * and writing both go through ClampReplayGainPreamp, so the two directions share one range and one
 * precision.
 */
#include "app/ReplayGainSetting.h"

#include "app/Settings.h"
#include "mediainfo/ReplayGain.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cadenzo::app {

using player::TReplayGainMode;

TReplayGainMode ReplayGainModeOf(int32_t stored) {
    switch (stored) {
    case static_cast<int32_t>(TReplayGainMode::Track):
        return TReplayGainMode::Track;
    case static_cast<int32_t>(TReplayGainMode::Album):
        return TReplayGainMode::Album;
    default:
        return TReplayGainMode::Off;
    }
}

double ClampReplayGainPreamp(double db) {
    // For -3.46 within the range, the product -34.6 rounds to -35 and gives -3.5.
    const double clamped =
        std::clamp(db, player::kReplayGainPreampMinDb, player::kReplayGainPreampMaxDb);
    // Tenths, the precision it is stored with; -0.0 becomes 0.
    return std::round(clamped * 10.0) / 10.0 + 0.0;
}

std::optional<double> ParseReplayGainPreamp(std::string_view text) {
    const std::optional<double> value = mediainfo::ParseDecimal(text);
    if (!value) {
        return std::nullopt;
    }
    return ClampReplayGainPreamp(*value);
}

std::string ReplayGainPreampText(double db) {
    // Whole tenths keep the sign apart from the digits: -0.5 becomes -5, then 5, written as "-",
    // 0, point, 5. Dividing -5 by 10 directly would give 0 and lose the minus.
    const long tenths = std::lround(ClampReplayGainPreamp(db) * 10.0);
    const long whole = std::labs(tenths);
    return (tenths < 0 ? "-" : "") + std::to_string(whole / 10) + "." + std::to_string(whole % 10);
}

player::TReplayGainSettings ReadReplayGainSettings(const platform::IniFile& ini) {
    player::TReplayGainSettings settings;
    settings.Mode = ReplayGainModeOf(ini.readInteger(kSectionSetting, kKeyReplayGain, 0));
    settings.PreampDb =
        ParseReplayGainPreamp(ini.readString(kSectionSetting, kKeyReplayGainPreamp, ""))
            .value_or(0.0);
    settings.NoClip = ini.readBool(kSectionSetting, kKeyReplayGainNoClip, true);
    return settings;
}

} // namespace cadenzo::app
