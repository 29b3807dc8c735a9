#pragma once
// The two small borderless windows: TFm_About, opened from "关于...", and
// TFM_Msg, the welcome popup that rises from the taskbar on a first run and
// sinks away once the user closes it (which ends the first run).
//
// Threads: UI thread only.

#include "platform/SkinControls.h"

#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

class QTimer;

namespace cadenzo::platform {
class IniFile;
}

namespace cadenzo::app {

inline constexpr int kAboutWidth = 303;
inline constexpr int kAboutHeight = 124;
inline constexpr const char* kAboutVersion = "Cadenzo V1.22";
inline constexpr const char* kAboutMail = "mailto:cadenzo@example.org";

class TFm_About : public QWidget {
    Q_OBJECT

public:
    TFm_About();

    void Label2Click(); // the mail line
    void Label6Click(); // "x"
    void FormMouseDown(QPoint position);
    void FormMouseMove(QPoint position);

    QLabel* Label1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    platform::TopSnapDrag drag_;
};

inline constexpr int kWelcomeWidth = 268;
inline constexpr int kWelcomeHeight = 135;
inline constexpr int kSlideStep = 5;
inline constexpr int kSlideTickMs = 10;

// Where the desktop's taskbar is: the strip of `screen` below its available
// area, or an empty strip at the screen's bottom when there is none.
QRect TaskbarRect(QRect screen, QRect available);

class TFM_Msg : public QWidget {
    Q_OBJECT

public:
    // Where the taskbar is now (TaskbarRect of the screen's rectangles).
    using TaskbarSource = std::function<QRect()>;

    // `settings` receives First Run = 0 once the popup has sunk away; it
    // outlives the popup.
    // Placed over the taskbar at its right end; rises once TM_Show runs.
    // `taskbar` is asked anew on every tick, so a taskbar that moves or
    // changes size meanwhile is followed.
    TFM_Msg(platform::IniFile& settings, TaskbarSource taskbar);
    // The same over a taskbar that stays where `screen` and `available`
    // put it.
    TFM_Msg(platform::IniFile& settings, QRect screen, QRect available);

    void TM_ShowTimer();
    void TM_CloseTimer();
    void Label6Click(); // "x": only once the popup rests

    bool SlidIn() const { return slidIn_; }
    QTimer* TM_Show;
    QTimer* TM_Close;

private:
    platform::IniFile& settings_;
    TaskbarSource taskbar_;
    // Where the popup asked to be. The slide counts from these, never from
    // where the window is found: a window manager that keeps windows on
    // the screen would otherwise stop the sinking short, and the first run
    // would never end.
    int left_ = 0;
    int top_ = 0;
    bool slidIn_ = false;
};

} // namespace cadenzo::app
