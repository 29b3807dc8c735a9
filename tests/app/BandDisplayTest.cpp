// The spectrum pictures, checked on their pixels: the empty display, the bar
// gradient, bars standing on the bottom row, and the peak markers' hold and
// fall.

#include "app/BandDisplay.h"

#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::BarLeft;
using app::SpectrumImage;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kSilver = qRgb(192, 192, 192);

player::TBandOut levelsOf(int band, uint16_t level) {
    player::TBandOut levels{};
    levels[static_cast<size_t>(band - 1)] = level;
    return levels;
}

// The row of the marker of `band` in the frame, or -1.
int markerRow(const SpectrumImage& spectrum, int band) {
    for (int y = 0; y < app::kBarHeight; ++y) {
        if (spectrum.Frame().pixel(BarLeft(band), y) == kSilver) {
            return y;
        }
    }
    return -1;
}

TEST(Spectrum, EmptyDisplayHasDottedLeftAndBottomLines) {
    SpectrumImage spectrum;
    const QImage& background = spectrum.Background();
    ASSERT_EQ(background.size(), QSize(122, 26));
    EXPECT_EQ(background.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(background.pixel(0, 1), kBlack);
    EXPECT_EQ(background.pixel(2, 25), qRgb(0, 0, 255));
    EXPECT_EQ(background.pixel(3, 25), kBlack);
    EXPECT_EQ(background.pixel(60, 10), kBlack);
}

TEST(Spectrum, BarGradientRunsFromRedThroughYellowToYellowGreen) {
    SpectrumImage spectrum;
    const struct {
        int row;
        QRgb colour;
    } rows[] = {{0, qRgb(255, 30, 0)},   {7, qRgb(255, 240, 0)},  {8, qRgb(255, 255, 0)},
                {12, qRgb(255, 255, 0)}, {13, qRgb(245, 255, 0)}, {24, qRgb(135, 255, 0)}};
    for (const auto& row : rows) {
        for (int x = 0; x < app::kBarWidth; ++x) {
            EXPECT_EQ(spectrum.Bar().pixel(x, row.row), row.colour) << "row " << row.row;
        }
    }
}

TEST(Spectrum, BarsStandOnTheBottomRowAndLevelsAboveTwentyFiveAreCut) {
    SpectrumImage spectrum;
    player::TBandOut levels{};
    levels[0] = 40; // band 1: drawn as 25
    levels[1] = 3;  // band 2
    spectrum.Draw(levels);
    const QImage& frame = spectrum.Frame();
    // Band 1 fills rows 0 to 24 with the whole gradient.
    EXPECT_EQ(frame.pixel(BarLeft(1), 0), qRgb(255, 30, 0));
    EXPECT_EQ(frame.pixel(BarLeft(1) + 2, 24), qRgb(135, 255, 0));
    // Band 2 fills rows 22 to 24 with the gradient's rows 22 to 24.
    EXPECT_EQ(frame.pixel(BarLeft(2), 21), kBlack);
    EXPECT_EQ(frame.pixel(BarLeft(2), 22), spectrum.Bar().pixel(0, 22));
    EXPECT_EQ(frame.pixel(BarLeft(2) + 1, 24), spectrum.Bar().pixel(1, 24));
    // The gap column between bars and band 3 (level 0) stay black.
    EXPECT_EQ(frame.pixel(BarLeft(2) + 3, 24), kBlack);
    EXPECT_EQ(frame.pixel(BarLeft(3), 24), kBlack);
    // The bottom row keeps its dots.
    EXPECT_EQ(frame.pixel(BarLeft(3), 25), qRgb(0, 0, 255));
}

TEST(Spectrum, PeakHoldsTenFramesThenFallsFasterUntilABarReachesIt) {
    SpectrumImage spectrum;
    spectrum.Draw(levelsOf(5, 20));
    EXPECT_EQ(markerRow(spectrum, 5), -1); // the bar is at its peak: no marker

    // Frames in which the bar stays below: the marker sits on row 5 while the
    // peak waits nine frames, falls 0.3 in the tenth, 0.6 in the eleventh...
    std::vector<int> rows;
    std::vector<float> peaks;
    for (int frame = 0; frame < 14; ++frame) {
        spectrum.Draw(levelsOf(5, 0));
        rows.push_back(markerRow(spectrum, 5));
        peaks.push_back(spectrum.PeakLevel[4]);
    }
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_EQ(rows[static_cast<size_t>(frame)], 5) << "frame " << frame + 1;
    }
    EXPECT_FLOAT_EQ(peaks[8], 20.01f);    // ninth frame: not yet
    EXPECT_NEAR(peaks[9], 19.71f, 1e-4);  // tenth: 0.3
    EXPECT_NEAR(peaks[10], 19.11f, 1e-4); // eleventh: 0.6
    EXPECT_NEAR(peaks[11], 18.21f, 1e-4); // twelfth: 0.9
    EXPECT_EQ(rows[11], 25 - 19);         // drawn before the twelfth fall
    EXPECT_GT(rows[13], rows[10]);

    // A bar that reaches the peak resets it and hides the marker.
    spectrum.Draw(levelsOf(5, 18));
    EXPECT_EQ(markerRow(spectrum, 5), -1);
    EXPECT_EQ(spectrum.PeakHold[4], 0);
    EXPECT_FLOAT_EQ(spectrum.PeakLevel[4], 18.01f);
}

TEST(Spectrum, PeakFallsToZeroAndStays) {
    SpectrumImage spectrum;
    spectrum.Draw(levelsOf(1, 2));
    for (int frame = 0; frame < 40; ++frame) {
        spectrum.Draw(levelsOf(1, 0));
    }
    EXPECT_GE(spectrum.PeakLevel[0], 0.0f);
    EXPECT_LT(spectrum.PeakLevel[0], 1.0f);
}

// What a new frame makes repaint: nothing for the same picture, only the
// columns and rows of the bars that moved, everything for a first frame.
TEST(Spectrum, ChangedAreaCoversOnlyTheBarsThatMoved) {
    SpectrumImage spectrum;
    const QImage empty = spectrum.Background();
    EXPECT_TRUE(app::ChangedArea(empty, empty).isEmpty());
    EXPECT_EQ(app::ChangedArea(QImage(), empty), empty.rect());

    spectrum.Draw(levelsOf(3, 4)); // band 3: columns 10-12, rows 21-24
    const QImage oneBar = spectrum.Frame();
    EXPECT_EQ(app::ChangedArea(empty, oneBar), QRect(QPoint(10, 21), QPoint(12, 24)));

    player::TBandOut two = levelsOf(3, 4);
    two[29] = 1; // band 30: columns 118-120, row 24
    spectrum.Draw(two);
    EXPECT_EQ(app::ChangedArea(oneBar, spectrum.Frame()), QRect(QPoint(118, 24), QPoint(120, 24)));

    // The same levels again draw the same frame: nothing to repaint.
    const QImage twoBars = spectrum.Frame();
    spectrum.Draw(two);
    EXPECT_TRUE(app::ChangedArea(twoBars, spectrum.Frame()).isEmpty());
}

} // namespace
} // namespace cadenzo::apptest
