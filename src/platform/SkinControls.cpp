/*
 * Turns Qt mouse and paint events into signals whose meaning is left to whoever connects them. In
 * the button and the clickable label a press stores whether it was the left button, and the
 * release reads and clears that flag, so a click needs both in order. Setters and hover handlers
 * only schedule a repaint, which then draws from the stored fields. The window-dragging arithmetic
 * and the label and menu styling work without any of these widgets.
 */
#include "platform/SkinControls.h"

#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

namespace cadenzo::platform {

ImageButton::ImageButton(Picture picture, QSize size, const QString& hint, QWidget* parent)
    : QWidget(parent), picture_(picture), size_(size) {
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setToolTip(hint);
}

// The picture is requested in its plain or hovered form with the current pixel ratio, so nothing
// here caches a pixmap that could go stale.
void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, PaintPicture(picture_, size_, hovered_, devicePixelRatioF()));
}

void ImageButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
    emit entered();
}

void ImageButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// A press of another button clears the flag, so a right press followed by a left release makes no
// click.
void ImageButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ImageButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->pos());
    // Cleared before the signal goes out, so a slot that runs for long or opens a menu finds no
    // press pending.
    pressed_ = false;
    if (click) {
        emit clicked();
    }
}

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

// QLabel passes presses and moves on to the window beneath, where they
// would drag it: taken here instead.
void ClickLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickLabel::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) {
        emit clicked();
    }
}

void ClickLabel::enterEvent(QEnterEvent*) {
    emit entered();
}
void ClickLabel::leaveEvent(QEvent*) {
    emit left();
}

Gauge::Gauge(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    // Qt does not erase the background of an opaque widget, so paintEvent must cover the whole
    // rectangle itself; its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The signal goes out only on a real change: with a maximum of 100, a first 130 stores and reports
// 100, a second 130 does nothing. An owner may therefore feed the value back without a loop.
void Gauge::setValue(int value) {
    const int clamped = std::clamp(value, 0, maximum_);
    if (clamped != value_) {
        value_ = clamped;
        update();
        emit valueChanged(value_);
    }
}

void Gauge::setMaximum(int maximum) {
    // The floor of 0 also keeps the bounds of the clamp below in order, which std::clamp requires.
    maximum_ = std::max(0, maximum);
    const int clamped = std::clamp(value_, 0, maximum_);
    const bool changed = clamped != value_;
    value_ = clamped;
    // Repainted even when the value stays, since the same value fills a different share of the
    // bar. Lowering the maximum from 100 to 50 turns a value of 80 into 50 and reports it.
    update();
    if (changed) {
        emit valueChanged(value_);
    }
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(25, 35, 55));
    if (maximum_ > 0 && value_ > 0) {
        // The product is taken in 64 bits: a width of 200 times a value of 15000000 is past the
        // range of int. The division rounds down, so a small value may fill no pixel.
        const int filled = static_cast<int>(static_cast<int64_t>(width()) * value_ / maximum_);
        p.fillRect(QRect(0, 0, filled, height()), fill_);
    }
}

void Gauge::mousePressEvent(QMouseEvent* event) {
    emit pressed(event->position().toPoint().x(), event->button());
}

void Gauge::enterEvent(QEnterEvent*) {
    emit entered();
}

DragPanel::DragPanel(QWidget* parent) : QWidget(parent) {
    // Without this attribute a QWidget subclass does not draw a background given by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
}

void DragPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit leftPressed(event->position().toPoint());
    }
}

void DragPanel::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own in button(); the ones held down are in buttons().
    if (event->buttons() & Qt::LeftButton) {
        emit leftMoved(event->position().toPoint());
    }
}

void DragPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit leftReleased();
    }
}

void StyleLabel(QLabel& label, const QString& family, int pixelSize, const QColor& colour,
                bool bold) {
    // Where the named face is missing, its metric twin comes first, then a
    // face with the Chinese captions; the default fallback draws wider.
    QFont font;
    // For a family other than the two named, the second entry just repeats the first.
    font.setFamilies({family,
                      family == QStringLiteral("Arial") || family == QStringLiteral("Tahoma")
                          ? QStringLiteral("Liberation Sans")
                          : family,
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// With the grab at y 5, the line at 0 and the window at 3, a pointer at y 9 gives 7, which snaps
// to 0 and stops vertical following. A later pointer at y 16 is 11 from the grab, so following
// resumes, but the window leaves the line only on the next move.
QPoint TopSnapDrag::move(QPoint place, QPoint pointer, int snapTop) {
    if (!dragging_) {
        return place;
    }
    if (followX_) {
        place.rx() += pointer.x() - grab_.x();
    }
    if (followY_) {
        place.ry() += pointer.y() - grab_.y();
    }
    // Tested even while the vertical axis is held, because this is where following is switched on
    // again.
    if (WithinSnap(place.y(), snapTop)) {
        place.setY(snapTop);
        followY_ = std::abs(pointer.y() - grab_.y()) > 10;
    }
    return place;
}

void StyleMenu(QMenu& menu) {
    menu.setStyleSheet(QStringLiteral(
        "QMenu { background: rgb(12,16,26); color: rgb(200,210,225);"
        "  border: 1px solid rgb(0,0,160); }"
        "QMenu::item { padding: 3px 20px 3px 22px; }"
        "QMenu::item:selected { background: rgb(30,60,110); color: white; }"
        "QMenu::item:disabled { color: rgb(90,100,120); }"
        // An item with an icon shows no check mark: its icon is framed instead.
        "QMenu::icon:checked { border: 1px solid rgb(200,210,225); }"
        "QMenu::separator { height: 1px; background: rgb(0,0,160); margin: 2px 4px; }"));
}

} // namespace cadenzo::platform
