/*
 * Computes new volume pairs from a button press, a wheel message or a click, without touching the
 * player or the bar itself.
 */
#include "app/Volume.h"

#include <algorithm>

namespace cadenzo::app {
namespace {

int clampVolume(int value) {
    return std::clamp(value, 0, kVolumeMax);
}

} // namespace

Volumes VolumeUp(Volumes volumes) {
    if (volumes.player > kVolumeMax - kVolumeButtonStep) {
        return {kVolumeMax, kVolumeMax};
    }
    // Each side moves separately: muted at {0, 60} becomes {10, 70}.
    return {clampVolume(volumes.player + kVolumeButtonStep),
            clampVolume(volumes.bar + kVolumeButtonStep)};
}

Volumes VolumeDown(Volumes volumes) {
    if (volumes.player < kVolumeButtonStep) {
        return {0, 0};
    }
    return {clampVolume(volumes.player - kVolumeButtonStep),
            clampVolume(volumes.bar - kVolumeButtonStep)};
}

std::optional<Volumes> VolumeWheel(Volumes volumes, int delta) {
    const bool up = delta > 0;
    // The player's volume decides whether the wheel acts, the bar's decides the result: {0, 60}
    // turned up gives {62, 62}, turned down gives nothing. A delta of 0 counts as down.
    if ((up && volumes.player == kVolumeMax) || (!up && volumes.player == 0)) {
        return std::nullopt;
    }
    const int bar = clampVolume(volumes.bar + (up ? kVolumeWheelStep : -kVolumeWheelStep));
    return Volumes{bar, bar};
}

int VolumeAtClick(int x, int barWidth) {
    // Integer division rounds down: x 24 of 49 gives 48. Clicks outside the bar are clamped, and a
    // width of 0 never reaches the division.
    return barWidth > 0 ? clampVolume(x * kVolumeMax / barWidth) : 0;
}

std::string VolumeHint(int playerVolume) {
    return "音量: " + std::to_string(playerVolume) + "%";
}

} // namespace cadenzo::app
