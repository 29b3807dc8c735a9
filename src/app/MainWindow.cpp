#include "app/MainWindow.h"

#include "app/PluginSetup.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PendingMessages.h"
#include "player/AudioPlayer.h"
#include "player/ErrorHandler.h"
#include "playlist/PlaylistModel.h"
#include "plugins/PluginConfigForm.h"
#include "plugins/PluginHost.h"
#include "playlist/PlaylistWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>

namespace cadenzo::app {

using platform::IniFile;

namespace {

constexpr int kTitleScrollStep = 2;
constexpr int kTitleRestartX = 110;
constexpr int kTitleStartX = 58;
constexpr int kTitleTop = 7;

} // namespace

std::string FormatPlayTime(uint32_t milliseconds) {
    const uint32_t seconds = milliseconds / 1000;
    char text[8];
    std::snprintf(text, sizeof text, "%02u:%02u", (seconds / 60) % 60, seconds % 60);
    return text;
}

TFm_Main::TFm_Main(ProgramPaths paths, playlist::PlaylistModel& playlist)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), paths_(std::move(paths)),
      playlist_(playlist), selection_(nullptr, playlist, *this) {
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
    FormCreate();
}

TFm_Main::~TFm_Main() {
    // A window destroyed without having been closed still lets go of the
    // player in order.
    port_.reset();
    player_.reset();
}

void TFm_Main::FormCreate() {
    setAcceptDrops(true);
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    selection_.IsPaused = false;
    selection_.StopRequested = false;
    // A settings file that cannot be written at the first start ends the
    // creation here: the program runs on without a player.
    if (!player::RunGuarded(this, [this] { readOrWriteFirstSettings(); })) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(paths_.playlistFolder, ignored);

    IniFile ini(paths_.configFile);
    listVisible_ = ini.readBool(kSectionSetting, kKeyShowList, false);
    createPlayer();
}

bool TFm_Main::readOrWriteFirstSettings() {
    IniFile ini(paths_.configFile);
    if (ini.exists()) {
        // A missing or empty size keeps the design size: a window of 0 x 0
        // pixels could be neither seen nor reached.
        const int width = ini.readInteger(kSectionForm, kKeyWidth, 0);
        const int height = ini.readInteger(kSectionForm, kKeyHeight, 0);
        setGeometry(ini.readInteger(kSectionForm, kKeyLeft, 0),
                    ini.readInteger(kSectionForm, kKeyTop, 0),
                    width > 0 ? width : kDesignWidth, height > 0 ? height : kDesignHeight);
        return true;
    }
    ini.writeInteger(kSectionForm, kKeyTop, y());
    ini.writeInteger(kSectionForm, kKeyLeft, x());
    ini.writeInteger(kSectionForm, kKeyWidth, width());
    ini.writeInteger(kSectionForm, kKeyHeight, height());
    ini.writeInteger(kSectionSetting, kKeyLastPlay, 0);
    ini.writeInteger(kSectionSetting, kKeyPlayMode, kFirstPlayMode);
    ini.writeBool(kSectionSetting, kKeyFirstRun, true);
    ini.writeInteger(kSectionVolume, kKeyVolume, kFirstVolume);
    ini.writeBool(kSectionSetting, kKeyShowList, true);
    return true;
}

void TFm_Main::createPlayer() {
    auto pluginHost = MakePluginHost(paths_.libraryFolder);
    plugins::TInputPluginHost* host = pluginHost.get();
    player_ = std::make_unique<player::TAudioPlayer>(this, paths_.libraryFolder,
                                                     std::move(pluginHost));
    const char* missing = nullptr;
    if (player_->BASSDLLVer().empty()) {
        missing = kEngineMissing;
    } else if (!player_->WMAReady()) {
        missing = kAddonMissing;
    }
    if (missing) {
        platform::dialogs().messageBox(this, missing, kApplicationTitle,
                                       platform::MessageIcon::None, platform::MessageButtons::Ok);
        return;
    }
    port_ = std::make_unique<AudioPlayerPort>(*player_);
    selection_.SetPlayer(port_.get());
    pluginConfig_ = SetUpPlugins(*player_, *host, paths_.configFile);

    IniFile ini(paths_.configFile);
    port_->SetVolume(ini.readInteger(kSectionVolume, kKeyVolume, 0));
    PB->setValue(ini.readInteger(kSectionVolume, kKeyVolume, 0));
    selection_.CurrentIndex = ini.readInteger(kSectionSetting, kKeyLastPlay, 0);
    selection_.PlayMode = ini.readInteger(kSectionSetting, kKeyPlayMode, 0);
    checkPlayMode(selection_.PlayMode);
}

void TFm_Main::attachList(playlist::TFm_List* list) {
    list_ = list;
    list_->setListMenu(PM_List);
    list_->setCurrentIndexSource([this] { return selection_.CurrentIndex; });
    connect(list_, &playlist::TFm_List::playRequested, this,
            [this](int row) { PlayEntry(row); });
    connect(list_, &playlist::TFm_List::rowMoved, this, [this](int from, int to) {
        selection_.CurrentIndex = playlist::IndexAfterMove(selection_.CurrentIndex, from, to);
    });
    connect(list_, &playlist::TFm_List::cleared, this, [this] { selection_.CurrentIndex = 0; });
}

void TFm_Main::startPlaylist(bool fromCommandLine) {
    if (fromCommandLine) {
        selection_.CurrentIndex = 0;
    }
    if (playlist_.count() > 0) {
        PlayEntry(selection_.CurrentIndex);
    }
}

void TFm_Main::buildControls() {
    const QString tahoma = QStringLiteral("Tahoma");
    Lb_Length = new QLabel(this);
    platform::StyleLabel(*Lb_Length, tahoma, 11, platform::kActiveCaption);
    Lb_Length->setGeometry(2, 5, 138, 14);
    Lb_SPS = new QLabel(this);
    platform::StyleLabel(*Lb_SPS, tahoma, 11, platform::kActiveCaption);
    Lb_SPS->setGeometry(2, 20, 120, 14);

    RPB = new platform::Gauge(platform::kActiveCaption, this);
    RPB->setGeometry(142, 20, 110, 7);
    RPB->setCursor(Qt::PointingHandCursor);
    RPB->setMaximum(0);

    auto line = [this](QRect place, QColor colour) {
        auto* panel = new QWidget(this);
        panel->setGeometry(place);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, colour);
        panel->setPalette(palette);
    };
    line({142, 38, 112, 1}, QColor(0, 0, 255));
    line({2, 67, 260, 1}, platform::kGradientActiveCaption);
    line({-14, 67, 287, 1}, QColor(0, 0, 255));

    GaugePaintBox = new QWidget(this);
    GaugePaintBox->setGeometry(0, 39, 122, 26);

    using platform::Picture;
    struct ButtonPlace {
        Picture picture;
        QRect place;
        const char* hint;
        QAction** action;
    };
    const ButtonPlace buttons[] = {
        {Picture::Previous, {171, 45, 14, 14}, "上一首", &AT_Pre},
        {Picture::Play, {187, 46, 12, 12}, "播放", &AT_Play},
        {Picture::Next, {202, 46, 12, 12}, "下一首", &AT_Next},
        {Picture::Pause, {218, 46, 12, 12}, "暂停", &AT_Pause},
        {Picture::Stop, {235, 46, 12, 12}, "停止", &AT_Stop},
    };
    for (const ButtonPlace& button : buttons) {
        auto* image = new platform::ImageButton(button.picture, button.place.size(),
                                                QString::fromUtf8(button.hint), this);
        image->move(button.place.topLeft());
        QAction** action = button.action;
        connect(image, &platform::ImageButton::clicked, this, [action] { (*action)->trigger(); });
    }

    Panel3 = new QWidget(this);
    Panel3->setGeometry(2, 68, 119, 22);
    Lb_Title = new QLabel(Panel3);
    platform::StyleLabel(*Lb_Title, tahoma, 11, platform::kActiveCaption);
    Lb_Title->move(kTitleStartX, kTitleTop);

    PB = new platform::Gauge(platform::kActiveCaption, this);
    PB->setGeometry(172, 77, 49, 6);
    PB->setMaximum(100);

    auto* close = new platform::ClickLabel(QStringLiteral("x"), this);
    platform::StyleLabel(*close, tahoma, 15, platform::kActiveCaption);
    close->setToolTip(QStringLiteral("关闭"));
    close->move(243, -2);
    close->adjustSize();
    connect(close, &platform::ClickLabel::clicked, this, &QWidget::close);

    TM_State = new QTimer(this);
    TM_State->setInterval(kStateTimerMs);
    connect(TM_State, &QTimer::timeout, this, &TFm_Main::TM_StateTimer);
}

void TFm_Main::buildActions() {
    auto action = [this](const char* name, auto handler) {
        auto* created = new QAction(QString::fromUtf8(name), this);
        connect(created, &QAction::triggered, this, handler);
        return created;
    };
    AT_Play = action("AT_Play", [this] { selection_.Play(); });
    AT_Stop = action("AT_Stop", [this] { StopPlayback(); });
    AT_Pause = action("AT_Pause", [this] { TogglePause(); });
    AT_Next = action("AT_Next", [this] { selection_.Next(); });
    AT_Pre = action("AT_Pre", [this] { selection_.Previous(); });
    AT_Random = action("AT_Random", [this] { selection_.Random(); });
}

void TFm_Main::buildMenus() {
    auto modeItems = [this](QMenu* menu, std::array<QAction**, kPlayModeCount> items) {
        static constexpr const char* kCaptions[kPlayModeCount] = {
            "单曲播放", "单曲循环", "顺序播放", "循环播放", "随机播放"};
        for (int mode = 0; mode < kPlayModeCount; ++mode) {
            QAction* item = menu->addAction(QString::fromUtf8(kCaptions[mode]));
            item->setCheckable(true);
            *items[static_cast<size_t>(mode)] = item;
        }
    };

    PM_Main = new QMenu(this);
    N14 = PM_Main->addAction(QStringLiteral("插件设置"), this, [this] { OpenPluginConfig(); });
    N11 = new QMenu(QStringLiteral("播放设置"), PM_Main);
    modeItems(N11, {&TI_Single, &TI_Cycleone, &TI_Order, &TI_Cycle, &TI_Random});
    PM_Main->addMenu(N11);
    PM_Main->addSeparator();
    N3 = PM_Main->addAction(QStringLiteral("停止播放"), this, [this] { StopOrStart(); });
    PM_Main->addSeparator();
    N7 = PM_Main->addAction(QStringLiteral("静音"), this, [this] { ToggleMute(); });
    PM_Main->addSeparator();
    N6 = PM_Main->addAction(QStringLiteral("退出"), this, &QWidget::close);
    PM_Main->addSeparator();
    N10 = PM_Main->addAction(QStringLiteral("最小化"), this, [this] { HideToTray(); });

    PM_Tray = new QMenu(this);
    Stop1 = PM_Tray->addAction(QStringLiteral("停止"), AT_Stop, &QAction::trigger);
    Pause1 = PM_Tray->addAction(QStringLiteral("暂停"), AT_Pause, &QAction::trigger);
    Pause1->setEnabled(false);
    Previous1 = PM_Tray->addAction(QStringLiteral("上一首"), AT_Pre, &QAction::trigger);
    Next1 = PM_Tray->addAction(QStringLiteral("下一首"), AT_Next, &QAction::trigger);
    Random1 = PM_Tray->addAction(QStringLiteral("随机"), AT_Random, &QAction::trigger);
    PM_Tray->addSeparator();
    N23 = new QMenu(QStringLiteral("播放设置"), PM_Tray);
    modeItems(N23, {&N24, &N27, &N25, &N28, &N26});
    PM_Tray->addMenu(N23);
    PM_Tray->addSeparator();
    Exit1 = PM_Tray->addAction(QStringLiteral("退出"), this, &QWidget::close);

    const std::array<QAction*, kPlayModeCount> mainItems{TI_Single, TI_Cycleone, TI_Order,
                                                        TI_Cycle, TI_Random};
    const std::array<QAction*, kPlayModeCount> trayItems{N24, N27, N25, N28, N26};
    for (int mode = 0; mode < kPlayModeCount; ++mode) {
        QAction* mainItem = mainItems[static_cast<size_t>(mode)];
        connect(mainItem, &QAction::triggered, this, [this, mode] { SelectPlayMode(mode); });
        // A tray item does exactly what the main menu's item does.
        connect(trayItems[static_cast<size_t>(mode)], &QAction::triggered, mainItem,
                [mainItem] { mainItem->trigger(); });
    }

    PM_List = new QMenu(this);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TI = new QSystemTrayIcon(platform::ProgramIcon(), this);
        TI->setContextMenu(PM_Tray);
        connect(TI, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        if (isVisible() && !isMinimized()) {
                            HideToTray();
                        } else {
                            showNormal();
                            raise();
                            activateWindow();
                        }
                    }
                });
        TI->show();
    }
}

void TFm_Main::checkPlayMode(int32_t mode) {
    const std::array<QAction*, kPlayModeCount> mainItems{TI_Single, TI_Cycleone, TI_Order,
                                                        TI_Cycle, TI_Random};
    const std::array<QAction*, kPlayModeCount> trayItems{N24, N27, N25, N28, N26};
    for (int item = 0; item < kPlayModeCount; ++item) {
        mainItems[static_cast<size_t>(item)]->setChecked(item == mode);
        trayItems[static_cast<size_t>(item)]->setChecked(item == mode);
    }
}

void TFm_Main::SelectPlayMode(int32_t mode) {
    selection_.PlayMode = mode;
    checkPlayMode(mode);
    player::RunGuarded(this, [this, mode] {
        IniFile(paths_.configFile).writeInteger(kSectionSetting, kKeyPlayMode, mode);
    });
}

void TFm_Main::TM_StateTimer() {
    if (port_) {
        switch (port_->State()) {
        case player::TPlayerState::Standby:
            Lb_Length->setText(QStringLiteral("Standby"));
            break;
        case player::TPlayerState::Ready:
            Lb_Length->setText(QStringLiteral("Ready to play"));
            break;
        case player::TPlayerState::Playing: {
            const uint32_t position = port_->Position();
            Lb_Length->setText(QString::fromStdString("Playing " + FormatPlayTime(position) + "/" +
                                                      FormatPlayTime(port_->PlayLength())));
            RPB->setValue(static_cast<int>(std::min<uint32_t>(position, INT32_MAX)));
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
            selection_.EndOfTrackStep();
            break;
        }
    }
    // The title crosses its panel and comes back in from the right once it
    // has left completely.
    int left = Lb_Title->x() - kTitleScrollStep;
    if (left <= -selection_.TitleWidth) {
        left = kTitleRestartX;
    }
    Lb_Title->move(left, kTitleTop);
}

void TFm_Main::enableStateTimer() {
    if (!TM_State->isActive()) {
        TM_State->start();
    }
}

void TFm_Main::setPosition(uint32_t milliseconds) {
    RPB->setValue(static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
}

void TFm_Main::showStream(uint32_t sampleRate, uint32_t lengthMs) {
    Lb_SPS->setText(QString::number(sampleRate) + QStringLiteral(" Hz"));
    RPB->setMaximum(static_cast<int>(std::min<uint32_t>(lengthMs, INT32_MAX)));
}

int TFm_Main::showTitle(const std::string& title) {
    Lb_Title->setText(QString::fromStdString(title));
    Lb_Title->adjustSize();
    return Lb_Title->width();
}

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

void TFm_Main::showRow(int row) {
    if (list_) {
        list_->LV->scrollTo(playlist_.index(row, 0), QAbstractItemView::EnsureVisible);
    }
}

void TFm_Main::setTrayHint(const QString& hint) {
    trayHint_ = hint;
    if (TI) {
        TI->setToolTip(hint);
    }
}

void TFm_Main::ShowBackground() { GaugePaintBox->update(); }

void TFm_Main::TogglePause() {
    if (!port_) {
        return;
    }
    if (port_->State() == player::TPlayerState::Playing && !selection_.IsPaused) {
        port_->Pause();
        setTrayHint(QStringLiteral("暂停"));
        Pause1->setText(QStringLiteral("播放"));
        selection_.IsPaused = true;
    } else if (selection_.IsPaused) {
        port_->Resume();
        Pause1->setText(QStringLiteral("暂停"));
        setTrayHint(QStringLiteral("正在播放：") + QString::fromStdString(selection_.CurrentTitle));
        selection_.IsPaused = false;
    }
}

void TFm_Main::StopPlayback() {
    if (!port_) {
        return;
    }
    selection_.StopRequested = true;
    port_->Stop();
    setTrayHint(QStringLiteral("停止"));
    Pause1->setEnabled(false);
    const int32_t current = selection_.CurrentIndex;
    if (current >= 0 && current < playlist_.count()) {
        playlist_.setImageIndex(current, playlist::kImageOrdinary);
    }
}

void TFm_Main::StopOrStart() {
    if (!port_) {
        return;
    }
    if (port_->State() != player::TPlayerState::Stopped) {
        selection_.StopRequested = true;
        port_->Stop();
        N3->setText(QStringLiteral("开始播放"));
        ShowBackground();
    } else {
        port_->Play();
        N3->setText(QStringLiteral("停止播放"));
    }
}

void TFm_Main::ToggleMute() {
    if (!port_) {
        return;
    }
    if (port_->Volume() != 0) {
        port_->SetVolume(0);
        N7->setText(QStringLiteral("恢复音量"));
    } else {
        port_->SetVolume(PB->value());
        N7->setText(QStringLiteral("静音"));
    }
}

void TFm_Main::HideToTray() {
    // Without a tray the window is minimised to the taskbar instead, so it
    // can always be brought back.
    if (TI) {
        hide();
    } else {
        showMinimized();
    }
}

void TFm_Main::FormShow() {
    if (list_) {
        if (const QScreen* screen = this->screen()) {
            list_->setSnapTop(screen->availableGeometry().top());
        }
        list_->setVisible(listVisible_);
    }
}

void TFm_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFm_Main::contextMenuEvent(QContextMenuEvent* event) { PM_Main->popup(event->globalPos()); }

void TFm_Main::FormClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    player::RunGuarded(this, [this] {
        IniFile ini(paths_.configFile);
        ini.writeInteger(kSectionForm, kKeyTop, y());
        ini.writeInteger(kSectionForm, kKeyLeft, x());
        ini.writeInteger(kSectionForm, kKeyWidth, width());
        ini.writeInteger(kSectionForm, kKeyHeight, height());
        ini.writeInteger(kSectionSetting, kKeyLastPlay, selection_.CurrentIndex);
        ini.writeInteger(kSectionVolume, kKeyVolume, PB->value());
    });
    TM_State->stop();
    selection_.SetPlayer(nullptr);
    port_.reset();
    player_.reset();
}

void TFm_Main::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    platform::requestQuit();
}


void TFm_Main::OpenPluginConfig() {
    if (pluginConfig_ != nullptr) {
        pluginConfig_->show();
        pluginConfig_->raise();
        pluginConfig_->activateWindow();
    }
}

} // namespace cadenzo::app
