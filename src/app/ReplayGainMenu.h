#pragma once
// The main menu's ReplayGain submenu: one checked item among off, by track
// and by album. It shows the mode and reports clicks; PlaybackController
// keeps the mode, stores it and tells the player.
//
// Threads: UI thread.

#include "player/ReplayGainLevel.h"

#include <QMenu>

class QActionGroup;

namespace cadenzo::app {

inline constexpr const char* kReplayGainMenuCaption = "回放增益";

class ReplayGainMenu : public QMenu {
    Q_OBJECT

public:
    // "关闭", "按音轨", "按专辑", in the order of the modes, none checked
    // until check.
    explicit ReplayGainMenu(QWidget* parent);

    // Checks the item of `mode` alone.
    void check(player::TReplayGainMode mode);
    QAction* item(player::TReplayGainMode mode) const;

signals:
    // The item of `mode` was clicked (also when it was checked already).
    void chosen(player::TReplayGainMode mode);

private:
    QActionGroup* group_;
};

} // namespace cadenzo::app
