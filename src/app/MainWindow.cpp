/*
 * Carries the main window from creation to close: the constructor builds the widgets, then
 * FormCreate settles the settings file, restores the window's place and makes the player. From
 * then on commands go down to the controller, and the display comes back by two ways: the
 * controller's calls into the TrackView and PlaybackListener methods, and a timer tick that polls
 * the player's state. shown_ holds the last snapshot displayed, so that a change can be told from
 * a repeat. Closing saves the state first, then detaches the controller from the player before
 * freeing the parts that depend on it.
 */
#include "app/MainWindow.h"

#include "app/CodePageMenu.h"
#include "app/MediaPlayerService.h"
#include "app/PlayerShare.h"
#include "app/PlaylistCommands.h"
#include "app/ReplayGainMenu.h"
#include "app/SmallWindows.h"
#include "app/TitleScroll.h"
#include "platform/Dialogs.h"
#include "platform/ErrorHandler.h"
#include "platform/IniFile.h"
#include "platform/PendingMessages.h"
#include "platform/Shell.h"
#include "player/AudioPlayer.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"
#include "plugins/PluginConfigForm.h"
#include "plugins/PluginHost.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>

namespace cadenzo::app {

using platform::IniFile;

// For example 3725999 ms gives 3725 s, which is 62 minutes and 5 seconds; the minutes wrap at 60,
// so the text is "02:05".
std::string FormatPlayTime(uint32_t milliseconds) {
    const uint32_t seconds = milliseconds / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", (seconds / 60) % 60, seconds % 60);
    return text;
}

// A click at x = 50 on a bar 200 wide with maximum 240000 gives 60000. A click left of the bar
// gives 0 and one beyond its end gives the maximum. `maximum` must not be negative, as std::clamp
// needs its bounds in order.
int PositionAtClick(int x, int width, int maximum) {
    if (width <= 0) {
        return 0;
    }
    // The product is taken in 64 bits: 100 pixels times a maximum of 36000000 is already more than
    // an int holds.
    const int64_t position = static_cast<int64_t>(x) * maximum / width;
    return static_cast<int>(std::clamp<int64_t>(position, 0, maximum));
}

void SpectrumView::showFrame(const QImage& frame) {
    // Only what changed is repainted: bars that stand still, or a display
    // that stays empty, cost no painting at all. Painted now rather than on
    // the next pass of the event loop: one pass fewer for each frame.
    const QRect changed = ChangedArea(frame_, frame);
    // Stored after the comparison, which needs the old frame, and before repaint(), which runs
    // paintEvent at once and draws from frame_.
    frame_ = frame;
    if (!changed.isEmpty()) {
        repaint(changed);
    }
}

void SpectrumView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Pixel for pixel: on a dense screen each pixel grows whole, never blurred.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The widget is marked WA_OpaquePaintEvent, so Qt erases nothing beforehand: until a first
    // frame arrives the area has to be filled here.
    if (frame_.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
    } else {
        // The same rectangle serves as source and target, so a partial repaint copies just the
        // pixels that lie under it.
        painter.drawImage(event->rect(), frame_, event->rect());
    }
}

// The order in the body matters: menus and controls exist before FormCreate, which sets values on
// them.
TFm_Main::TFm_Main(ProgramPaths paths, platform::IniFile& settings,
                   playlist::PlaylistModel& playlist, PlayerFactory playerFactory)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), paths_(std::move(paths)),
      settings_(settings), playlist_(playlist), playerFactory_(std::move(playerFactory)),
      controller_(
          playlist, *this, settings_,
          [this](const std::function<void()>& write) { return platform::RunGuarded(this, write); }),
      commands_(std::make_unique<PlaylistCommands>(this, playlist, controller_, platform::dialogs(),
                                                   platform::shell())) {
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setWindowIcon(platform::ProgramIcon());
    setGeometry(kDesignLeft, kDesignTop, kDesignWidth, kDesignHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);

    buildControls();
    buildActions();
    buildMenus();
    buildTray();
    // Taken before listening starts, so that the first playbackChanged has something to compare
    // with.
    shown_ = controller_.snapshot();
    controller_.addListener(this);
    FormCreate();
}

// After a normal close FormClose has already done the player part, and the resets here find null
// pointers. The two small windows are held by QPointer, so one that is already gone is null and
// deleting it does nothing.
TFm_Main::~TFm_Main() {
    // A window destroyed without having been closed still lets go of the
    // player in order.
    controller_.removeListener(this);
    controller_.setPlayer(nullptr);
    port_.reset();
    pluginConfig_.reset();
    player_.reset();
    share_.reset();
    delete about_.data();
    delete welcome_.data();
}

void TFm_Main::FormCreate() {
    setAcceptDrops(true);
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    CodePages->LoadSetting();
    // A settings file that cannot be written at the first start ends the
    // creation here: the program runs on without a player.
    if (!platform::RunGuarded(this, [this] { readOrWriteFirstSettings(); })) {
        return;
    }
    // A folder that already exists is no error, and a failure to create it does not stop the
    // start.
    std::error_code ignored;
    std::filesystem::create_directories(paths_.playlistFolder, ignored);

    // Read after readOrWriteFirstSettings, which stores true when there was no file, so a first
    // start gets the welcome window. An existing file without the key counts as false.
    if (settings_.readBool(kSectionSetting, kKeyFirstRun, false) && !welcome_ &&
        QGuiApplication::primaryScreen()) {
        // The taskbar of the main window's screen, read anew at every step.
        welcome_ = new TFM_Msg(settings_, [main = QPointer<QWidget>(this)] {
            // The QPointer turns null if the main window goes first; the primary screen then
            // stands in, and with no screen at all the rectangle is empty.
            const QScreen* screen =
                main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
            return screen ? TaskbarRect(screen->geometry(), screen->availableGeometry()) : QRect();
        });
        welcome_->show();
        welcome_->TM_Show->start();
    }
    // Only remembered here; FormShow applies it to the playlist window.
    listVisible_ = settings_.readBool(kSectionSetting, kKeyShowList, false);
    createPlayer();
}

// With a file present only the window's place is taken from it, missing keys reading as 0 and
// MainWindowPlace deciding with the screens' rectangles. Without one, the defaults are written,
// starting with the geometry the constructor has just set.
void TFm_Main::readOrWriteFirstSettings() {
    const IniFile& ini = settings_;
    if (ini.exists()) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) {
            screens.append(screen->geometry());
        }
        setGeometry(MainWindowPlace(ini.readInteger(kSectionForm, kKeyLeft, 0),
                                    ini.readInteger(kSectionForm, kKeyTop, 0),
                                    ini.readInteger(kSectionForm, kKeyWidth, 0),
                                    ini.readInteger(kSectionForm, kKeyHeight, 0), screens));
        return;
    }
    storeGeometry();
    settings_.writeInteger(kSectionSetting, kKeyLastPlay, 0);
    settings_.writeInteger(kSectionSetting, kKeyPlayMode, kFirstPlayMode);
    settings_.writeBool(kSectionSetting, kKeyFirstRun, true);
    settings_.writeInteger(kSectionVolume, kKeyVolume, kFirstVolume);
    settings_.writeBool(kSectionSetting, kKeyShowList, true);
}

void TFm_Main::storeGeometry() {
    settings_.writeInteger(kSectionForm, kKeyTop, y());
    settings_.writeInteger(kSectionForm, kKeyLeft, x());
    settings_.writeInteger(kSectionForm, kKeyWidth, width());
    settings_.writeInteger(kSectionForm, kKeyHeight, height());
}

// Without a port the player stays unusable: the controller gets none, and the plug-in host and its
// form stay null. The audio player and the share are kept even then, until the window closes.
void TFm_Main::createPlayer() {
    PlayerParts parts = playerFactory_(this, paths_);
    player_ = std::move(parts.audioPlayer);
    share_ = std::move(parts.share);
    if (!parts.port) {
        return;
    }
    port_ = std::move(parts.port);
    pluginHost_ = parts.pluginHost;
    pluginConfig_ = std::move(parts.pluginConfig);
    controller_.setPlayer(port_.get());
    // player_ is null when the factory made another kind of player; no spectrum levels are
    // delivered then.
    if (player_) {
        player_->OnNewFFTData = [this](player::TAudioPlayer&, const player::TBandOut& levels) {
            DisplayFFTBand(levels);
        };
    }
    spectrum_ = std::make_unique<SpectrumImage>();
    GaugePaintBox->resize(kSpectrumWidth, kSpectrumHeight);

    // The player is set before the stored state is read. The widgets are then filled directly,
    // since playbackChanged skips a volume or mode equal to the one in shown_ and could leave them
    // at their initial look.
    controller_.readStoredState();
    PB->setValue(controller_.barVolume());
    checkPlayMode(controller_.playMode());
    ReplayGains->check(controller_.replayGain().Mode);
}

// `list` must not be null, and the selection callbacks keep the pointer, so it has to stay alive
// while the commands may ask for the selection.
void TFm_Main::attachList(playlist::TFm_List* list) {
    list_ = list;
    list_->setListMenu(PM_List);
    list_->setCurrentIndexSource([this] { return controller_.currentIndex(); });
    commands_->setListSelection(
        {[list] { return list->SelectedRows(); }, [list] { return list->ItemIndex(); }});
    connect(list_, &playlist::TFm_List::playRequested, this, [this](int row) { PlayEntry(row); });
    connect(list_, &playlist::TFm_List::deleteRequested, AT_Del, &QAction::trigger);
    connect(list_, &playlist::TFm_List::openRequested, AT_Open, &QAction::trigger);
    // The current entry is known by its row number, so a row moved in the list can shift it and
    // the index has to be worked out anew.
    connect(list_, &playlist::TFm_List::rowMoved, this, [this](int from, int to) {
        controller_.setCurrentIndex(playlist::IndexAfterMove(controller_.currentIndex(), from, to));
    });
    connect(list_, &playlist::TFm_List::cleared, this, [this] { controller_.setCurrentIndex(0); });
}

void TFm_Main::startPlaylist(bool fromCommandLine) {
    if (fromCommandLine) {
        controller_.setCurrentIndex(0);
    }
    if (playlist_.count() > 0) {
        PlayEntry(controller_.currentIndex());
    }
}

// A mode is an index into both arrays, so their order is what ties an item to its mode: mode 2
// checks TI_Order and N25 and unchecks the rest. A mode outside the range leaves nothing checked.
void TFm_Main::checkPlayMode(int32_t mode) {
    const std::array<QAction*, kPlayModeCount> mainItems{TI_Single, TI_Cycleone, TI_Order, TI_Cycle,
                                                         TI_Random};
    const std::array<QAction*, kPlayModeCount> trayItems{N24, N27, N25, N28, N26};
    for (int item = 0; item < kPlayModeCount; ++item) {
        mainItems[static_cast<size_t>(item)]->setChecked(item == mode);
        trayItems[static_cast<size_t>(item)]->setChecked(item == mode);
    }
}

void TFm_Main::selectPlayMode(int32_t mode) {
    controller_.setPlayMode(mode);
    // Also when the mode stays: the item triggered has just unchecked itself.
    checkPlayMode(mode);
}

// Each tick asks the controller for the state instead of waiting to be told. The title scrolls on
// whatever the state, even without a player.
void TFm_Main::TM_StateTimer() {
    if (controller_.hasPlayer()) {
        switch (controller_.state()) {
        case player::TPlayerState::Standby:
            Lb_Length->setText(QStringLiteral("Standby"));
            break;
        case player::TPlayerState::Ready:
            Lb_Length->setText(QStringLiteral("Ready to play"));
            break;
        case player::TPlayerState::Playing: {
            // Read once, so that the text and the position bar show the same moment.
            const uint32_t position = controller_.position();
            Lb_Length->setText(QString::fromStdString("Playing " + FormatPlayTime(position) + "/" +
                                                      FormatPlayTime(controller_.playLength())));
            setPosition(position);
            break;
        }
        case player::TPlayerState::Paused:
            Lb_Length->setText(QStringLiteral("Paused"));
            break;
        case player::TPlayerState::Stopped:
            Lb_Length->setText(QStringLiteral("Stopped"));
            setTrayHint(QStringLiteral("停止"));
            Lb_Title->clear();
            Lb_SPS->clear();
            RPB->setValue(0);
            ShowBackground();
            // Comes after the display is cleared: were another entry started by this step,
            // clearing later would wipe its title and rate.
            controller_.endOfTrackStep();
            break;
        }
    }
    Lb_Title->move(NextTitleLeft(Lb_Title->x(), controller_.selection().TitleWidth), kTitleTop);
    // What the player did by itself since the last tick (a track's end, a
    // position now far enough in to seek) is told now.
    controller_.refresh();
}

void TFm_Main::enableStateTimer() {
    // Starting a running QTimer restarts its interval, so repeated calls would keep putting off
    // the next tick.
    if (!TM_State->isActive()) {
        TM_State->start();
    }
}

// The gauge takes an int: a time above 2147483647 ms is held at that value, where a plain cast
// would turn it negative.
void TFm_Main::setPosition(uint32_t milliseconds) {
    RPB->setValue(static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
}

void TFm_Main::showStream(uint32_t sampleRate, uint32_t lengthMs) {
    Lb_SPS->setText(QString::number(sampleRate) + QStringLiteral(" Hz"));
    RPB->setMaximum(static_cast<int>(std::min<uint32_t>(lengthMs, INT32_MAX)));
}

int TFm_Main::showTitle(const std::string& title) {
    Lb_Title->setText(QString::fromStdString(title));
    // The label is fitted to the new text first, or the width returned would be that of the
    // previous title.
    Lb_Title->adjustSize();
    return Lb_Title->width();
}

// Enables the tray's pause item again, which playbackStopped disables.
void TFm_Main::showStarting(const std::string& title) {
    Pause1->setEnabled(true);
    Pause1->setText(QStringLiteral("暂停"));
    setTrayHint(QStringLiteral("正在播放: ") + QString::fromStdString(title));
}

void TFm_Main::showOpenFailed() {
    Lb_Length->setText(QStringLiteral("Stopped"));
    setTrayHint(QStringLiteral("停止"));
    Lb_SPS->clear();
    ShowBackground();
}

// Does nothing until attachList has supplied the playlist window.
void TFm_Main::showRow(int row) {
    if (list_) {
        list_->LV->scrollTo(playlist_.index(row, 0), QAbstractItemView::EnsureVisible);
    }
}

// Compares with shown_ and replaces it last. The bar's volume and the player's are compared
// separately, so either can change without the other; the replay gain mode is checked every time.
void TFm_Main::playbackChanged(const PlaybackSnapshot& now) {
    if (now.barVolume != shown_.barVolume) {
        PB->setValue(now.barVolume);
    }
    if (now.playerVolume != shown_.playerVolume) {
        showVolumeHint();
    }
    if (now.playMode != shown_.playMode) {
        checkPlayMode(now.playMode);
    }
    ReplayGains->check(now.replayGainMode);
    shown_ = now;
}

void TFm_Main::playbackPaused() {
    setTrayHint(QStringLiteral("暂停"));
    Img_Pause->setToolTip(QStringLiteral("恢复播放"));
    Pause1->setText(QStringLiteral("播放"));
}

void TFm_Main::playbackResumed(const std::string& title) {
    Pause1->setText(QStringLiteral("暂停"));
    Img_Pause->setToolTip(QStringLiteral("暂停"));
    setTrayHint(QStringLiteral("正在播放：") + QString::fromStdString(title));
}

void TFm_Main::playbackStopped() {
    setTrayHint(QStringLiteral("停止"));
    Pause1->setEnabled(false);
}

// With `this` as the timer's context, the pending call is dropped if the window is destroyed
// first.
void TFm_Main::quitRequested() {
    // After whatever asked has returned: closing ends the message loop.
    QTimer::singleShot(0, this, [this] { close(); });
}

// Both callbacks capture this window, so the result must not be used after it is gone.
RemoteShell TFm_Main::remoteShell() {
    return {[this] { restoreFromTray(); },
            [this](const std::vector<std::string>& paths) { commands_->AddDropped(paths); }};
}

// The text is kept even when there is no tray icon, and trayHint() still reports it.
void TFm_Main::setTrayHint(const QString& hint) {
    trayHint_ = hint;
    if (TI) {
        TI->setToolTip(hint);
    }
}

void TFm_Main::FormShow() {
    mainWindowShown_ = true;
    if (const QScreen* screen = this->screen()) {
        workArea_ = screen->availableGeometry();
    }
    if (list_) {
        // The work area is read just above, so the list gets its snapping edge before it becomes
        // visible.
        list_->setSnapTop(workArea_.top());
        list_->setVisible(listVisible_);
    }
}

void TFm_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore from minimised; it must
    // not apply the stored list visibility again.
    if (!event->spontaneous()) {
        FormShow();
    }
    drawingVisibilityChanged();
}

// Tells the player whether its bands are seen at all; called wherever the window is shown, hidden
// or changes state.
void TFm_Main::drawingVisibilityChanged() {
    if (player_) {
        player_->SetBandsShown(drawingVisible());
    }
}

void TFm_Main::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    drawingVisibilityChanged();
}

void TFm_Main::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    // Without a tray, "hidden" means minimised to the taskbar, and the
    // taskbar brings the window back on its own: it is then shown again as
    // the tray click would, playlist and spectrum included.
    if (!mainWindowShown_ && !isMinimized() && isVisible()) {
        restoreFromTray();
        return;
    }
    drawingVisibilityChanged();
}

// The guard lets closing run more than once with one effect. Saving comes first, while the
// controller still has its player, and a failed write does not keep the rest from being freed.
void TFm_Main::FormClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    platform::RunGuarded(this, [this] {
        storeGeometry();
        controller_.writePlayState();
    });
    // Stopped before anything is freed, so no tick comes in between.
    TM_State->stop();
    controller_.setPlayer(nullptr);
    port_.reset();
    // A bare pointer to an object the player owns, so it is cleared before the player goes.
    pluginHost_ = nullptr;
    pluginConfig_.reset();
    player_.reset();
    share_.reset();
}

void TFm_Main::closeEvent(QCloseEvent* event) {
    // Inside a wait the player (or whatever showed a box) is still on the
    // stack: the close becomes a quit, which ends the waits early and is
    // carried out, closing this window again, once they have returned. A
    // signal or the session's end never waits for an answer.
    if (platform::insideWait()) {
        // Ignoring the event keeps the window and its player alive while the wait unwinds; closing
        // the open boxes lets those waits return.
        event->ignore();
        platform::requestQuit();
        platform::dialogs().closeOpenDialogs();
        return;
    }
    FormClose();
    event->accept();
    platform::requestQuit();
}

// Does nothing while there is no usable player, as the form is then null. Raising and activating
// bring forward a form that is already open behind other windows.
void TFm_Main::openPluginConfig() {
    if (pluginConfig_ != nullptr) {
        pluginConfig_->show();
        pluginConfig_->raise();
        pluginConfig_->activateWindow();
    }
}

} // namespace cadenzo::app
