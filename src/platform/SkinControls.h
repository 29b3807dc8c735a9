#pragma once
// The few controls both windows are built from, drawn by the program itself
// on its black background: a picture button that brightens under the mouse,
// a label that can be clicked, a flat gauge, and a panel that reports mouse
// presses and moves so a borderless window can be dragged by it.
//
// A press on a button or a clickable label belongs to that control: it never
// reaches the window beneath, so it cannot start a drag of the window (which
// on X11 would move the window under a click, and under Wayland hand the
// pointer to the compositor and lose the release). The click counts when the
// left button is released inside the control it was pressed on.
//
// Threads: UI thread only.

#include "platform/Artwork.h"

#include <QLabel>

class QMenu;
#include <QWidget>

namespace cadenzo::platform {

class ImageButton : public QWidget {
    Q_OBJECT

public:
    ImageButton(Picture picture, QSize size, const QString& hint, QWidget* parent);

    bool hovered() const { return hovered_; }

signals:
    void clicked();
    void entered();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Painted at the screen's density each time, so it stays sharp when the
    // window moves to another screen.
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
    QSize size_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// A label that reports a left click, and the mouse entering and leaving it.
class ClickLabel : public QLabel {
    Q_OBJECT

public:
    ClickLabel(const QString& text, QWidget* parent);

signals:
    void clicked();
    void entered();
    void left();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed_ = false;
};

// A flat horizontal bar from 0 to maximum(); the value is kept within the
// bounds. Reports presses with their position so the owner decides what a
// click means.
class Gauge : public QWidget {
    Q_OBJECT

public:
    Gauge(QColor fill, QWidget* parent);

    int value() const { return value_; }
    int maximum() const { return maximum_; }
    // Clamped to 0..maximum().
    void setValue(int value);
    // Negative maxima count as 0; the value is clamped again.
    void setMaximum(int maximum);

signals:
    void pressed(int x, Qt::MouseButton button);
    void entered();
    // The value changed, whether set or clamped by a new maximum.
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QColor fill_;
    int value_ = 0;
    int maximum_ = 100;
};

// A panel that reports left-button presses and moves in its own
// coordinates, for dragging a borderless window by it.
class DragPanel : public QWidget {
    Q_OBJECT

public:
    explicit DragPanel(QWidget* parent);

signals:
    void leftPressed(QPoint position);
    void leftMoved(QPoint position);
    void leftReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Makes `label` a small text in `pixelSize` px of `family` and `colour`.
void StyleLabel(QLabel& label, const QString& family, int pixelSize, const QColor& colour,
                bool bold = false);

// Dragging a borderless window by a point grabbed in it: on each move the
// window follows the pointer on the axes it still follows, and a line at
// `snapTop` holds its top until the pointer is pulled more than 10 pixels
// from the grab point.
class TopSnapDrag {
public:
    void press(QPoint grab) {
        dragging_ = followX_ = followY_ = true;
        grab_ = grab;
    }
    void release() { dragging_ = false; }
    // Where the window at `place` goes for the pointer at `pointer` (both in
    // the coordinates the press was given in, the place in screen pixels).
    QPoint move(QPoint place, QPoint pointer, int snapTop);

private:
    bool dragging_ = false;
    bool followX_ = false;
    bool followY_ = false;
    QPoint grab_;
};

// Gives a popup menu the dark look of the windows it belongs to (its
// submenus take it from their parent).
void StyleMenu(QMenu& menu);

// Whether `top` lies strictly within `reach` pixels of `edge`.
inline bool WithinSnap(int position, int edge, int reach = 10) {
    return edge - reach < position && position < edge + reach;
}

} // namespace cadenzo::platform
