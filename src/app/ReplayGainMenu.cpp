/*
 * Builds the submenu from one table of modes and captions. Each action carries its mode as integer
 * data, by which item finds it again for check.
 */
#include "app/ReplayGainMenu.h"

#include <QActionGroup>

namespace cadenzo::app {

using player::TReplayGainMode;

namespace {

struct ModeItem {
    TReplayGainMode mode;
    const char* caption;
};

constexpr ModeItem kModeItems[] = {
    {TReplayGainMode::Off, "关闭"},
    {TReplayGainMode::Track, "按音轨"},
    {TReplayGainMode::Album, "按专辑"},
};

} // namespace

ReplayGainMenu::ReplayGainMenu(QWidget* parent)
    : QMenu(QString::fromUtf8(kReplayGainMenuCaption), parent), group_(new QActionGroup(this)) {
    for (const ModeItem& modeItem : kModeItems) {
        const TReplayGainMode mode = modeItem.mode;
        QAction* action = addAction(QString::fromUtf8(modeItem.caption));
        action->setCheckable(true);
        action->setData(static_cast<int>(mode));
        group_->addAction(action);
        // A click emits triggered but setChecked does not, so check can show a mode without chosen
        // being emitted back.
        connect(action, &QAction::triggered, this, [this, mode] { emit chosen(mode); });
    }
}

void ReplayGainMenu::check(TReplayGainMode mode) {
    // A mode that has no item leaves the present check mark where it is.
    if (QAction* action = item(mode)) {
        action->setChecked(true);
    }
}

QAction* ReplayGainMenu::item(TReplayGainMode mode) const {
    for (QAction* action : group_->actions()) {
        if (action->data().toInt() == static_cast<int>(mode)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace cadenzo::app
