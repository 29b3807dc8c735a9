#pragma once
// The 30-band spectrum display as pictures: an empty display (black, a
// dotted blue left column and bottom row), the colour gradient of one bar,
// and each frame composed off screen from the band levels with falling peak
// markers. The window only copies the frame to the screen. Plain Qt images,
// no widget; UI thread.

#include "player/PlayerTypes.h"

#include <QImage>
#include <QRect>
#include <array>

namespace cadenzo::app {

inline constexpr int kSpectrumWidth = 122;
inline constexpr int kSpectrumHeight = 26;
inline constexpr int kBarWidth = 3;
inline constexpr int kBarHeight = 25;
// Frames a peak waits above its bar before it starts to fall.
inline constexpr int kPeakHoldFrames = 8;
inline constexpr float kPeakFallStep = 0.3f;

class SpectrumImage {
public:
    // Builds the empty display and the bar gradient (CreateBasicImage).
    SpectrumImage();

    const QImage& Background() const { return background_; }
    const QImage& Bar() const { return bar_; }
    const QImage& Frame() const { return frame_; }

    // Composes the frame of `levels` (DisplayFFTBand): bars up to 25 pixels
    // high standing on the bottom row, a silver peak marker above each bar
    // that holds, then falls ever faster until a bar reaches it again.
    void Draw(const player::TBandOut& levels);
    // The frame becomes the empty display; the peaks are kept.
    void Clear() { frame_ = background_; }

    std::array<float, player::kBandCount> PeakLevel{};
    std::array<int, player::kBandCount> PeakHold{};

private:
    QImage background_;
    QImage bar_;
    QImage frame_;
};

// The left column of band i (1 to 30): 2, 6, ..., 118.
inline constexpr int BarLeft(int band) {
    return 4 * band - 2;
}

// The smallest rectangle holding every pixel in which `before` and `after`
// differ: what a new frame needs repainted. Empty when they are equal; the
// whole of `after` when the sizes differ or `before` is null.
QRect ChangedArea(const QImage& before, const QImage& after);

} // namespace cadenzo::app
