// The factor a track plays at under ReplayGain, as one table: each row's
// arithmetic is noted beside its expected value. Figures that were malformed
// in a tag never get here: the readers leave them absent.

#include "player/ReplayGainLevel.h"

#include <cmath>
#include <gtest/gtest.h>

namespace cadenzo::player {
namespace {

using mediainfo::TReplayGain;
constexpr TReplayGainMode kOff = TReplayGainMode::Off;
constexpr TReplayGainMode kTrack = TReplayGainMode::Track;
constexpr TReplayGainMode kAlbum = TReplayGainMode::Album;

struct Row {
    const char* what;
    TReplayGain figures;
    TReplayGainSettings settings;
    double factor;
};

TReplayGain Figures(std::optional<double> trackDb, std::optional<double> albumDb,
                    std::optional<double> trackPeak = std::nullopt,
                    std::optional<double> albumPeak = std::nullopt) {
    return {trackDb, albumDb, trackPeak, albumPeak};
}

TEST(ReplayGainLevel, FactorForEachModeFallbackPreampAndPeak) {
    const TReplayGain both = Figures(-6.0, -9.0, 0.5, 0.8);
    const Row rows[] = {
        // Off: exactly unity, whatever the figures and the pre-amp.
        {"off", both, {kOff, 0.0, true}, 1.0},
        {"off with a pre-amp", both, {kOff, 6.0, false}, 1.0},
        {"off, loud figures", Figures(20.0, 20.0, 0.1, 0.1), {kOff, 15.0, false}, 1.0},
        // 10^(-6/20) = 0.501187; peak 0.5 x 0.501 < 1.
        {"track", both, {kTrack, 0.0, true}, 0.501187234},
        // 10^(-9/20) = 0.354813.
        {"album", both, {kAlbum, 0.0, true}, 0.354813389},
        // Album without an album gain takes the track's: 10^(-6/20).
        {"album falls back to track",
         Figures(-6.0, std::nullopt),
         {kAlbum, 0.0, true},
         0.501187234},
        // Track without a track gain takes the album's: 10^(-9/20).
        {"track falls back to album",
         Figures(std::nullopt, -9.0),
         {kTrack, 0.0, true},
         0.354813389},
        // (-6 + 3.5) dB: 10^(-2.5/20) = 0.749894.
        {"pre-amp added", both, {kTrack, 3.5, true}, 0.749894209},
        // (-9 - 15) dB: 10^(-24/20) = 0.063096.
        {"pre-amp at its lowest", both, {kAlbum, -15.0, true}, 0.0630957344},
        // No figure: the pre-amp alone, 10^(-3/20) = 0.707946; 10^0 = 1.
        {"no figures, pre-amp only", TReplayGain{}, {kTrack, -3.0, true}, 0.707945784},
        {"no figures, no pre-amp", TReplayGain{}, {kAlbum, 0.0, true}, 1.0},
        // Peaks without gains: 10^(6/20) = 1.995 x peak 0.8 = 1.6 > 1, so
        // 1 / 0.8 = 1.25.
        {"peak alone limits the pre-amp",
         Figures(std::nullopt, std::nullopt, 0.8),
         {kTrack, 6.0, true},
         1.25},
        // +10 dB = 3.162278, peak 0.9: 2.846 > 1, so 1 / 0.9 = 1.111111.
        {"no-clip limits a raise",
         Figures(10.0, std::nullopt, 0.9),
         {kTrack, 0.0, true},
         1.111111111},
        // The same without the rule: 10^(10/20) = 3.162278.
        {"no-clip off", Figures(10.0, std::nullopt, 0.9), {kTrack, 0.0, false}, 3.16227766},
        // Peak x factor at or under 1 is left alone: 0.5 x 10^(4/20) = 0.792.
        {"peak within full scale",
         Figures(4.0, std::nullopt, 0.5),
         {kTrack, 0.0, true},
         1.58489319},
        // The track's gain comes with the track's peak: +10 dB, peak 0.9
        // (the album's 0.25 would allow 3.16): 1 / 0.9.
        {"peak of the gain's kind",
         Figures(10.0, 10.0, 0.9, 0.25),
         {kTrack, 0.0, true},
         1.111111111},
        // Album mode: album gain +10 dB with album peak 0.25: 3.162 x 0.25
        // = 0.79 <= 1, unchanged (the track's 0.9 is not asked).
        {"album peak with the album gain",
         Figures(10.0, 10.0, 0.9, 0.25),
         {kAlbum, 0.0, true},
         3.16227766},
        // Album mode, album gain missing: the track gain brings the track
        // peak, 1 / 0.9, not the album peak 0.25.
        {"fallen-back gain brings its own peak",
         Figures(10.0, std::nullopt, 0.9, 0.25),
         {kAlbum, 0.0, true},
         1.111111111},
        // Track gain with only an album peak: that peak is used, 1 / 0.9.
        {"the other kind's peak when its own is missing",
         Figures(10.0, std::nullopt, std::nullopt, 0.9),
         {kTrack, 0.0, true},
         1.111111111},
        // The readers' largest gain plus the largest pre-amp: 10^(66/20) =
        // 1995, held at the engine's 1000.
        {"held at the engine's highest",
         Figures(51.0, std::nullopt),
         {kTrack, 15.0, false},
         1000.0},
        // The quietest: 10^((-51 - 15)/20) = 0.000501.
        {"the quietest", Figures(-51.0, std::nullopt), {kTrack, -15.0, true}, 0.000501187234},
    };
    for (const Row& row : rows) {
        const double factor = ReplayGainFactor(row.figures, row.settings);
        EXPECT_NEAR(factor, row.factor, row.factor * 1e-8) << row.what;
    }
    // Off is exactly 1, not merely near it: the volume stays as it was.
    EXPECT_EQ(ReplayGainFactor(both, {kOff, 6.0, true}), 1.0);
    EXPECT_EQ(ReplayGainFactor(TReplayGain{}, {kTrack, 0.0, true}), 1.0);
}

} // namespace
} // namespace cadenzo::player
