#pragma once
// The volume rules of the main window's controls as plain functions over
// the two volumes it keeps: the player's (what is heard; 0 while muted) and
// the volume bar's (the level unmuting restores). Both run from 0 to 100.

#include <optional>
#include <string>

namespace cadenzo::app {

inline constexpr int kVolumeMax = 100;
inline constexpr int kVolumeButtonStep = 10;
inline constexpr int kVolumeWheelStep = 2;
inline constexpr int kVolumeBarWidth = 49;

struct Volumes {
    int player = 0;
    int bar = 0;
    bool operator==(const Volumes&) const = default;
};

// "+": above 90 both become 100; otherwise each goes up by 10 on its own
// (the bar stops at 100), so a muted player comes back at 10.
Volumes VolumeUp(Volumes volumes);
// "-": below 10 both become 0; otherwise each goes down by 10 on its own.
Volumes VolumeDown(Volumes volumes);
// One wheel message: away from the user (delta > 0) the bar goes up by 2,
// toward the user down by 2, and the player takes the bar's value. Nothing
// at all (no value) when the player is already at the end it would pass.
std::optional<Volumes> VolumeWheel(Volumes volumes, int delta);
// The bar's value for a click `x` pixels into it.
int VolumeAtClick(int x, int barWidth = kVolumeBarWidth);
// The bar's hint: "音量: 60%".
std::string VolumeHint(int playerVolume);

} // namespace cadenzo::app
