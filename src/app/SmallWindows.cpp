/*
 * Builds two black, frameless windows by hand and handles their dragging, closing and sliding. The
 * about window moves with the pointer and closes on its "x". The welcome popup runs on two timers:
 * TM_Show lifts it until it rests, the "x" then starts TM_Close, and that one lowers it, stores
 * the end of the first run and closes it. slidIn_ links the two phases. Both windows delete
 * themselves on close, so they must live on the heap and no pointer to them may be used
 * afterwards.
 */
#include "app/SmallWindows.h"

#include "app/Settings.h"
#include "platform/ErrorHandler.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "platform/SystemMove.h"

#include <QMouseEvent>
#include <QTimer>
#include <cstdlib>

namespace cadenzo::app {
namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, QPoint place, const QString& family,
                 int pixelSize, bool bold) {
    auto* label = new QLabel(text, parent);
    // Styled before adjustSize, because the size that fits depends on the font. The parent owns
    // the label.
    platform::StyleLabel(*label, family, pixelSize, platform::kActiveCaption, bold);
    label->move(place);
    label->adjustSize();
    return label;
}

void PaintBlack(QWidget& window) {
    // Without auto-fill Qt need not paint the palette's Window colour behind a widget.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
}

} // namespace

TFm_About::TFm_About() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("关于 Cadenzo"));
    setFixedSize(kAboutWidth, kAboutHeight);
    PaintBlack(*this);
    const QString tahoma = QStringLiteral("Tahoma");
    AddLabel(this, QStringLiteral("Cadenzo 开发组"), {8, 24}, tahoma, 13, true);
    AddLabel(this, QStringLiteral("06/20/2009"), {216, 24}, tahoma, 13, true);
    Label1 = AddLabel(this, QString::fromUtf8(kAboutVersion), {8, 58}, tahoma, 13, true);
    AddLabel(this, QStringLiteral("Linux 版"), {216, 58}, tahoma, 13, true);
    auto* mail = new platform::ClickLabel(QStringLiteral("cadenzo@example.org"), this);
    platform::StyleLabel(*mail, tahoma, 13, platform::kActiveCaption, true);
    mail->move(8, 89);
    mail->adjustSize();
    connect(mail, &platform::ClickLabel::clicked, this, &TFm_About::Label2Click);
    AddLabel(this, QStringLiteral("#cadenzo"), {205, 89}, tahoma, 13, true);
    auto* close = new platform::ClickLabel(QStringLiteral("x"), this);
    platform::StyleLabel(*close, QStringLiteral("Arial"), 13, platform::kActiveCaption);
    close->move(290, 0);
    close->adjustSize();
    connect(close, &platform::ClickLabel::clicked, this, &TFm_About::Label6Click);
}

void TFm_About::Label2Click() {
    platform::shell().openUrl(kAboutMail);
}

void TFm_About::Label6Click() {
    close();
}

void TFm_About::FormMouseDown(QPoint position) {
    // The window system is asked to do the move first; drag_ records the grab point only when that
    // is refused.
    if (!platform::StartSystemMove(*this)) {
        drag_.press(position);
    }
}

// The top of the screen holds the window while the pointer stays near where
// it grabbed it.
void TFm_About::FormMouseMove(QPoint position) {
    move(drag_.move(pos(), position, 0));
}

void TFm_About::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FormMouseDown(event->position().toPoint());
    }
}

void TFm_About::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is always NoButton, so the held buttons are read from buttons().
    if (event->buttons() & Qt::LeftButton) {
        FormMouseMove(event->position().toPoint());
    }
}

// Edges are top plus height, because QRect::bottom() lies one pixel less. A 1080 high screen with
// 1040 available gives a strip at 1040, 40 high; an available area reaching 1080 or beyond gives
// top 1080 and height 0.
QRect TaskbarRect(QRect screen, QRect available) {
    const int screenBottom = screen.top() + screen.height();
    const int availableBottom = available.top() + available.height();
    const int top = availableBottom < screenBottom ? availableBottom : screenBottom;
    return QRect(screen.left(), top, screen.width(), screenBottom - top);
}

// The strip is worked out once, when the lambda is made, and the same one is returned on every
// tick.
TFM_Msg::TFM_Msg(platform::IniFile& settings, QRect screen, QRect available)
    : TFM_Msg(settings, [taskbar = TaskbarRect(screen, available)] { return taskbar; }) {}

TFM_Msg::TFM_Msg(platform::IniFile& settings, TaskbarSource taskbar)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      settings_(settings), taskbar_(std::move(taskbar)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWelcomeWidth, kWelcomeHeight);
    setWindowOpacity(200.0 / 255.0);
    PaintBlack(*this);
    const QString arial = QStringLiteral("Arial");
    AddLabel(this, QStringLiteral("Welcome To Use Cadenzo"), {29, 24}, arial, 13, true);
    AddLabel(this, QStringLiteral("Now Start To Enjoy The Music"), {33, 66}, arial, 13, true);
    AddLabel(this, QStringLiteral("Cadenzo 开发组"), {69, 105}, arial, 13, true);
    auto* close = new platform::ClickLabel(QStringLiteral("x"), this);
    platform::StyleLabel(*close, QStringLiteral("Tahoma"), 15, platform::kActiveCaption);
    close->move(256, 0);
    close->adjustSize();
    connect(close, &platform::ClickLabel::clicked, this, &TFM_Msg::Label6Click);

    // Right-aligned to the strip and level with its top: on a strip 1920 wide starting at 0, left_
    // is 1652. Only the vertical limits are read again later; left_ keeps this value.
    const QRect bar = taskbar_();
    left_ = bar.left() + bar.width() - kWelcomeWidth;
    top_ = bar.top();
    move(left_, top_);
    // Neither timer is started here: the rise waits for the creator to start TM_Show, the sinking
    // for the "x".
    TM_Show = new QTimer(this);
    TM_Show->setInterval(kSlideTickMs);
    connect(TM_Show, &QTimer::timeout, this, &TFM_Msg::TM_ShowTimer);
    TM_Close = new QTimer(this);
    TM_Close->setInterval(kSlideTickMs);
    connect(TM_Close, &QTimer::timeout, this, &TFM_Msg::TM_CloseTimer);
}

void TFM_Msg::TM_ShowTimer() {
    top_ -= kSlideStep;
    move(left_, top_);
    // With the strip at 1040 the limit is 907; steps of 5 from 1040 pass 910 and stop at 905,
    // after 27 ticks. The comparison is "at or above", since the steps need not hit the limit
    // exactly.
    if (top_ <= taskbar_().top() - kWelcomeHeight + 2) {
        TM_Show->stop();
        slidIn_ = true;
    }
}

void TFM_Msg::Label6Click() {
    // Ignored while rising, so the two timers never pull against each other, and ignored again
    // once the first sinking tick has cleared slidIn_.
    if (slidIn_) {
        TM_Close->start();
    }
}

void TFM_Msg::TM_CloseTimer() {
    slidIn_ = false;
    top_ += kSlideStep;
    move(left_, top_);
    const QRect bar = taskbar_();
    // For a strip at 1040, 40 high, the limit is 1078: from 905 the popup gets there in 35 ticks,
    // at 1080. The timer stops before the write so that no later tick repeats it.
    if (top_ >= bar.top() + bar.height() - 2) {
        TM_Close->stop();
        platform::RunGuarded(nullptr,
                             [this] { settings_.writeBool(kSectionSetting, kKeyFirstRun, false); });
        close();
    }
}

} // namespace cadenzo::app
