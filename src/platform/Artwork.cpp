/*
 * Paints the button pictures, row markers and program icon with QPainter on transparent pixmaps.
 * Button pictures and markers are drawn in logical coordinates and scaled by the pixmap's device
 * pixel ratio, while the program icon is painted separately for each pixel size. Nothing is
 * cached, so every call paints anew, and as with any QPixmap the GUI application object must exist
 * first.
 */
#include "platform/Artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace cadenzo::platform {
namespace {

const QColor kNormal{170, 190, 215};
const QColor kHover{255, 255, 255};

// All shapes are fractions of r, so they follow its size. With r at (1, 1) and 20 by 20, Play runs
// from x = 4 to x = 19.
void paintInto(QPainter& p, Picture picture, const QRectF& r, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal w = r.width();
    const qreal h = r.height();
    const qreal x = r.left();
    const qreal y = r.top();
    // Spans the full height of r with its tip at half height; pointRight decides which of the two
    // x values is the tip.
    auto triangle = [&](qreal left, qreal right, bool pointRight) {
        QPainterPath path;
        if (pointRight) {
            path.moveTo(left, y);
            path.lineTo(right, y + h / 2);
            path.lineTo(left, y + h);
        } else {
            path.moveTo(right, y);
            path.lineTo(left, y + h / 2);
            path.lineTo(right, y + h);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (picture) {
    case Picture::Play:
        triangle(x + w * 0.15, x + w * 0.9, true);
        break;
    case Picture::Previous:
        // The bar ends at 0.25, exactly where the tip of the triangle begins; Next mirrors this at
        // 0.75.
        p.drawRect(QRectF(x + w * 0.1, y, w * 0.15, h));
        triangle(x + w * 0.25, x + w * 0.9, false);
        break;
    case Picture::Next:
        triangle(x + w * 0.1, x + w * 0.75, true);
        p.drawRect(QRectF(x + w * 0.75, y, w * 0.15, h));
        break;
    case Picture::Pause:
        p.drawRect(QRectF(x + w * 0.15, y, w * 0.25, h));
        p.drawRect(QRectF(x + w * 0.6, y, w * 0.25, h));
        break;
    case Picture::Stop:
        p.drawRect(QRectF(x + w * 0.1, y + h * 0.1, w * 0.8, h * 0.8));
        break;
    case Picture::List:
        // Rows are 0.22 apart and 0.12 thick, leaving gaps of 0.10; the last one ends at 0.88 of
        // the height.
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF(x, y + h * (0.1 + 0.22 * i), w * 0.18, h * 0.12));
            p.drawRect(QRectF(x + w * 0.28, y + h * (0.1 + 0.22 * i), w * 0.72, h * 0.12));
        }
        break;
    case Picture::Open:
    case Picture::AddFolder: {
        // A folder: its tab, then its body.
        p.drawRect(QRectF(x, y + h * 0.15, w * 0.4, h * 0.15));
        p.drawRect(QRectF(x, y + h * 0.3, w, h * 0.6));
        // The sign goes on top of the folder in black, so hovering brightens only the folder
        // around it.
        p.setBrush(Qt::black);
        if (picture == Picture::Open) {
            QPainterPath arrow;
            arrow.moveTo(x + w * 0.5, y + h * 0.38);
            arrow.lineTo(x + w * 0.75, y + h * 0.62);
            arrow.lineTo(x + w * 0.25, y + h * 0.62);
            arrow.closeSubpath();
            p.drawPath(arrow);
            // Starts slightly above the arrowhead's base at 0.62, so no gap shows between head and
            // shaft.
            p.drawRect(QRectF(x + w * 0.42, y + h * 0.6, w * 0.16, h * 0.22));
        } else {
            p.drawRect(QRectF(x + w * 0.3, y + h * 0.55, w * 0.4, h * 0.1));
            p.drawRect(QRectF(x + w * 0.45, y + h * 0.4, w * 0.1, h * 0.4));
        }
        break;
    }
    case Picture::Delete: {
        // The only picture made of strokes, so it needs a pen. The ends stay 0.2 from the edges,
        // leaving room for the round caps, which reach 0.08 of the width further.
        QPen pen(colour, w * 0.16, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(x + w * 0.2, y + h * 0.2), QPointF(x + w * 0.8, y + h * 0.8));
        p.drawLine(QPointF(x + w * 0.8, y + h * 0.2), QPointF(x + w * 0.2, y + h * 0.8));
        break;
    }
    }
}

} // namespace

QPixmap PaintPicture(Picture picture, QSize size, bool hover, qreal devicePixelRatio) {
    // Allocated in device pixels: 24 by 24 at ratio 1.5 becomes 36 by 36. Setting the ratio before
    // painting lets the painter keep using logical units.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one logical pixel on each side, which leaves room for smoothed edges.
    paintInto(p, picture, QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1),
              hover ? kHover : kNormal);
    return pixmap;
}

QIcon MarkerIcon(int image) {
    QIcon icon;
    // Gives the icon a 16 and a 32 pixel version, both drawn with the same 16-unit coordinates.
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Any value other than 1 gets the small dot.
        if (image == 1) {
            QPainterPath path;
            path.moveTo(5, 3.5);
            path.lineTo(12.5, 8);
            path.lineTo(5, 12.5);
            path.closeSubpath();
            p.setBrush(QColor(120, 220, 120));
            p.drawPath(path);
        } else {
            p.setBrush(QColor(70, 90, 120));
            p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
        }
        // Painting has to finish before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 30, 50));
        p.drawRoundedRect(QRectF(0, 0, side, side), side * 0.2, side * 0.2);
        // Three spectrum bars.
        const qreal bar = side * 0.18;
        const qreal heights[] = {0.45, 0.7, 0.55};
        for (int i = 0; i < 3; ++i) {
            // The gradient is fixed to the icon, not to the bar: it spans 0.15 to 0.85 of the
            // side, exactly the middle bar's extent. The shorter bars start further down and so
            // never reach the full red.
            QLinearGradient gradient(0, side * 0.15, 0, side * 0.85);
            gradient.setColorAt(0, QColor(255, 60, 0));
            gradient.setColorAt(0.5, QColor(255, 255, 0));
            gradient.setColorAt(1, QColor(135, 255, 0));
            p.setBrush(gradient);
            const qreal h = side * heights[i];
            p.drawRect(QRectF(side * (0.17 + 0.25 * i), side * 0.85 - h, bar, h));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace cadenzo::platform
