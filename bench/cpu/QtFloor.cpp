// qt_floor: the least a Qt Widgets program can do to animate a spectrum-sized
// patch thirty times a second, as a reference for bench-cpu.sh. A 255 x 92
// frameless window; a 33 ms timer posts an event to the window, and the
// event repaints a 122 x 26 patch whose bars change on every frame. No audio,
// no FFT: what this costs is the price of the wake-ups, Qt's event and paint
// machinery and the X traffic, which any player with a live display pays.

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <array>

namespace {

constexpr int kFrameMs = 33;
constexpr QRect kPatch{0, 39, 122, 26};
constexpr int kBars = 30;
const QEvent::Type kFrameEvent = static_cast<QEvent::Type>(QEvent::User + 1);

class Window : public QWidget {
public:
    Window() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(255, 92);
        connect(&timer_, &QTimer::timeout, this,
                [this] { QCoreApplication::postEvent(this, new QEvent(kFrameEvent)); });
        timer_.start(kFrameMs);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != kFrameEvent) {
            return QWidget::event(event);
        }
        // A cheap, deterministic walk so that every frame changes pixels.
        ++frame_;
        for (int i = 0; i < kBars; ++i) {
            levels_[static_cast<size_t>(i)] = (frame_ * (i + 3) + i * 7) % kPatch.height();
        }
        repaint(kPatch);
        return true;
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        for (int i = 0; i < kBars; ++i) {
            const int level = levels_[static_cast<size_t>(i)];
            painter.fillRect(kPatch.left() + i * 4, kPatch.bottom() + 1 - level, 3, level,
                             QColor(0, 200, 255));
        }
    }

private:
    QTimer timer_;
    std::array<int, kBars> levels_{};
    int frame_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // Like the player: window updates over the X connection, not MIT-SHM.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    QApplication application(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("qt_floor"));
    window.show();
    return application.exec();
}
