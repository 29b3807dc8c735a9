#pragma once
// The few controls both windows are built from, drawn by the program itself
// on its black background: a picture button that brightens under the mouse,
// a label that can be clicked, a flat gauge, and a panel that reports mouse
// presses and moves so a borderless window can be dragged by it.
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

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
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
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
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

// Gives a popup menu the dark look of the windows it belongs to (its
// submenus take it from their parent).
void StyleMenu(QMenu& menu);

// Whether `top` lies strictly within `reach` pixels of `edge`.
inline bool WithinSnap(int position, int edge, int reach = 10) {
    return edge - reach < position && position < edge + reach;
}

} // namespace cadenzo::platform
