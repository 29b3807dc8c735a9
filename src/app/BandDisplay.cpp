#include "app/BandDisplay.h"

#include <algorithm>
#include <cstring>

namespace cadenzo::app {
namespace {

const QRgb kDotBlue = qRgb(0, 0, 255);
const QRgb kPeakSilver = qRgb(192, 192, 192);
constexpr int kGreenRise = 30;
constexpr int kRedFall = 10;
constexpr int kGradientMiddle = 12;

} // namespace

SpectrumImage::SpectrumImage()
    : background_(kSpectrumWidth, kSpectrumHeight, QImage::Format_RGB32),
      bar_(kBarWidth, kBarHeight, QImage::Format_RGB32) {
    background_.fill(Qt::black);
    // A dotted line: every other pixel, starting at the corner.
    for (int y = 0; y < kSpectrumHeight; y += 2) {
        background_.setPixel(0, y, kDotBlue);
    }
    const int bottom = kSpectrumHeight - 1;
    for (int x = 0; x < kSpectrumWidth; x += 2) {
        background_.setPixel(x, bottom, kDotBlue);
    }

    // Red at the top, yellow in the middle, yellow-green at the bottom.
    int red = 255;
    int green = 0;
    for (int y = 0; y < kBarHeight; ++y) {
        if (y <= kGradientMiddle) {
            green = std::min(255, green + kGreenRise);
        } else {
            red = std::max(0, red - kRedFall);
        }
        for (int x = 0; x < kBarWidth; ++x) {
            bar_.setPixel(x, y, qRgb(red, green, 0));
        }
    }
    frame_ = background_;
}

void SpectrumImage::Draw(const player::TBandOut& levels) {
    // Row by row on the pixels themselves: thirty times a second, the
    // per-pixel calls of QImage would cost more than the whole frame.
    frame_ = background_;
    for (int band = 1; band <= player::kBandCount; ++band) {
        const size_t i = static_cast<size_t>(band - 1);
        const int level = std::min<int>(levels[i], kBarHeight);
        const int x = BarLeft(band);
        // The bar's top always shows the gradient row of its height.
        for (int y = kBarHeight - level; y < kBarHeight; ++y) {
            std::memcpy(reinterpret_cast<QRgb*>(frame_.scanLine(y)) + x, bar_.constScanLine(y),
                        kBarWidth * sizeof(QRgb));
        }
        float& peak = PeakLevel[i];
        int& hold = PeakHold[i];
        const int top = static_cast<int>(peak);
        if (level >= top) {
            peak = static_cast<float>(level) + 0.01f;
            hold = 0;
            continue;
        }
        // The marker shows where the peak was before this frame's fall.
        QRgb* row = reinterpret_cast<QRgb*>(frame_.scanLine(kBarHeight - top));
        std::fill(row + x, row + x + kBarWidth, kPeakSilver);
        if (hold >= kPeakHoldFrames) {
            peak -= static_cast<float>(hold - kPeakHoldFrames) * kPeakFallStep;
        }
        if (peak >= 0) {
            ++hold;
        } else {
            peak = 0;
        }
    }
}

QRect ChangedArea(const QImage& before, const QImage& after) {
    if (before.isNull() || before.size() != after.size() || before.format() != after.format()) {
        return after.rect();
    }
    int left = after.width();
    int right = -1;
    int top = -1;
    int bottom = -1;
    const int bytesPerPixel = after.depth() / 8;
    for (int y = 0; y < after.height(); ++y) {
        const uchar* a = before.constScanLine(y);
        const uchar* b = after.constScanLine(y);
        if (std::memcmp(a, b, static_cast<size_t>(after.width() * bytesPerPixel)) == 0) {
            continue;
        }
        if (top < 0) {
            top = y;
        }
        bottom = y;
        for (int x = 0; x < after.width(); ++x) {
            if (std::memcmp(a + x * bytesPerPixel, b + x * bytesPerPixel,
                            static_cast<size_t>(bytesPerPixel)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (top < 0) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace cadenzo::app
