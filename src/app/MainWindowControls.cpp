// The main window's controls, actions and menus, placed and wired.

#include "app/CodePageMenu.h"
#include "app/MainWindow.h"
#include "app/PlaylistCommands.h"
#include "app/ReplayGainMenu.h"
#include "app/TitleScroll.h"
#include "app/Volume.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistWindow.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace cadenzo::app {
namespace {

// Creates the main window's child widgets, its command actions, its popup menus and the tray icon,
// and connects them to the window's handlers, the playback controller and the playlist commands.
// The four build methods pass pointers on through members, so they have to run in order: controls,
// actions, menus, tray. A click on a picture button or on many of the menu items triggers a shared
// AT_ action, which then calls the controller or the commands object. The handlers read
// `commands_` and `list_` only when they run, so building needs neither.
const QColor kSeparatorBlue{0, 0, 255};

// The line is a plain widget filled with one colour, and `place` sets its thickness. A bare child
// QWidget paints no background of its own, so without autoFillBackground the palette colour would
// not show. The parent owns it.
QWidget* AddLine(QWidget* parent, QRect place, const QColor& colour) {
    auto* panel = new QWidget(parent);
    panel->setGeometry(place);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    return panel;
}

// `place` is the top left corner; the size comes from the text. Styling has to come before
// adjustSize, because the size is worked out from the font in force at that moment.
platform::ClickLabel* AddClickLabel(QWidget* parent, const QString& text, QPoint place,
                                    const QString& family, int pixelSize, bool bold,
                                    const QString& hint) {
    auto* label = new platform::ClickLabel(text, parent);
    platform::StyleLabel(*label, family, pixelSize, platform::kActiveCaption, bold);
    label->move(place);
    label->adjustSize();
    label->setToolTip(hint);
    return label;
}

} // namespace

// All places are fixed pixels in the window's coordinates, and each widget has a Qt parent that
// deletes it. buildActions connects the Img_ buttons made here, so this has to run first.
void TFm_Main::buildControls() {
    const QString tahoma = QStringLiteral("Tahoma");
    const QString arial = QStringLiteral("Arial");
    Lb_Length = new QLabel(this);
    platform::StyleLabel(*Lb_Length, tahoma, 11, platform::kActiveCaption);
    Lb_Length->setGeometry(2, 5, 138, 14);
    Lb_SPS = new QLabel(this);
    platform::StyleLabel(*Lb_SPS, tahoma, 11, platform::kActiveCaption);
    Lb_SPS->setGeometry(2, 20, 120, 14);

    RPB = new platform::Gauge(platform::kActiveCaption, this);
    RPB->setGeometry(142, 20, 110, 7);
    RPB->setCursor(Qt::PointingHandCursor);
    // The maximum is the scale RPBMouseDown gives to PositionAtClick, and the result goes to
    // seekTo as milliseconds, so the bar counts in milliseconds. It starts with an empty range.
    RPB->setMaximum(0);
    connect(RPB, &platform::Gauge::pressed, this, &TFm_Main::RPBMouseDown);
    // The seek threshold looks at what the bar shows.
    connect(RPB, &platform::Gauge::valueChanged, this,
            [this](int value) { controller_.noteShownPosition(value); });

    AddLine(this, {142, 38, 112, 1}, kSeparatorBlue);
    AddLine(this, {2, 67, 260, 1}, platform::kGradientActiveCaption);
    AddLine(this, {-14, 67, 287, 1}, kSeparatorBlue);

    GaugePaintBox = new SpectrumView(this);
    GaugePaintBox->setGeometry(0, 39, kSpectrumWidth, kSpectrumHeight);

    using platform::Picture;
    // The picture is built at the size of `place`, and only the corner is used for the move. To
    // resize a button, change its rectangle here.
    auto button = [this](Picture picture, QRect place, const char* hint) {
        auto* image =
            new platform::ImageButton(picture, place.size(), QString::fromUtf8(hint), this);
        image->move(place.topLeft());
        return image;
    };
    Img_Open = button(Picture::Open, {155, 45, 14, 12}, "打开");
    Img_Previous = button(Picture::Previous, {171, 45, 14, 14}, "上一首");
    Img_Play = button(Picture::Play, {187, 46, 12, 12}, "播放");
    Img_Next = button(Picture::Next, {202, 46, 12, 12}, "下一首");
    Img_Pause = button(Picture::Pause, {218, 46, 12, 12}, "暂停");
    Img_Stop = button(Picture::Stop, {235, 46, 12, 12}, "停止");
    // No fixed hint: the text depends on whether the playlist window is showing, so
    // Img_ListMouseEnter sets it each time the pointer enters.
    Img_List = button(Picture::List, {238, 72, 17, 17}, "");

    // The title is a child of this panel, not of the window, so Qt cuts it off at the panel's 119
    // by 22 pixels and a long title cannot run over the volume controls. Its position counts from
    // the panel's corner.
    Panel3 = new QWidget(this);
    Panel3->setGeometry(2, 68, 119, 22);
    Lb_Title = new QLabel(Panel3);
    platform::StyleLabel(*Lb_Title, tahoma, 11, platform::kActiveCaption);
    Lb_Title->move(kTitleStartX, kTitleTop);

    // The hint and the caption of N7 both start with the text for "not muted"; toggleMute later
    // changes the two together. The label's own text stays as it is.
    Label2 = AddClickLabel(this, QStringLiteral("静音"), {130, 73}, tahoma, 11, false,
                           QStringLiteral("静音"));
    connect(Label2, &platform::ClickLabel::clicked, this, &TFm_Main::toggleMute);
    // Hovering changes only the colour. Family and size must repeat those given at creation,
    // because the label is not resized afterwards.
    connect(Label2, &platform::ClickLabel::entered, this, [this] {
        platform::StyleLabel(*Label2, QStringLiteral("Tahoma"), 11, platform::kMoneyGreen);
    });
    connect(Label2, &platform::ClickLabel::left, this, [this] {
        platform::StyleLabel(*Label2, QStringLiteral("Tahoma"), 11, platform::kActiveCaption);
    });
    Label6 = AddClickLabel(this, QStringLiteral("-"), {157, 70}, arial, 15, true,
                           QStringLiteral("减少音量"));
    connect(Label6, &platform::ClickLabel::clicked, this, &TFm_Main::volumeDownClick);
    PB = new platform::Gauge(platform::kActiveCaption, this);
    PB->setGeometry(172, 77, kVolumeBarWidth, 6);
    // Set before valueChanged is connected, so that setting up the bar cannot reach the controller
    // as a volume change.
    PB->setMaximum(kVolumeMax);
    PB->setCursor(Qt::PointingHandCursor);
    connect(PB, &platform::Gauge::pressed, this, &TFm_Main::PBMouseDown);
    // The plus and minus labels change the volume without renewing this hint, so it is read afresh
    // when the pointer enters the bar.
    connect(PB, &platform::Gauge::entered, this, &TFm_Main::showVolumeHint);
    connect(PB, &platform::Gauge::valueChanged, this,
            [this](int value) { controller_.noteBarVolume(value); });
    Label5 = AddClickLabel(this, QStringLiteral("+"), {227, 72}, arial, 15, true,
                           QStringLiteral("增加音量"));
    connect(Label5, &platform::ClickLabel::clicked, this, &TFm_Main::volumeUpClick);

    LB_Minimize = AddClickLabel(this, QStringLiteral("－"), {221, 3}, arial, 11, false,
                                QStringLiteral("最小化"));
    connect(LB_Minimize, &platform::ClickLabel::clicked, this, &TFm_Main::hideToTray);
    LB_Close = AddClickLabel(this, QStringLiteral("x"), {243, -2}, tahoma, 15, false,
                             QStringLiteral("关闭"));
    connect(LB_Close, &platform::ClickLabel::clicked, this, &QWidget::close);

    // Only prepared here, not started, so building the window causes no tick.
    TM_State = new QTimer(this);
    TM_State->setInterval(kStateTimerMs);
    connect(TM_State, &QTimer::timeout, this, &TFm_Main::TM_StateTimer);
}

// The name becomes the action's text, but the menus add items with captions of their own that
// merely trigger these actions, so it does not appear there. Needs the buttons from buildControls.
void TFm_Main::buildActions() {
    auto action = [this](const char* name, auto handler) {
        auto* created = new QAction(QString::fromUtf8(name), this);
        connect(created, &QAction::triggered, this, handler);
        return created;
    };
    AT_Open = action("AT_Open", [this] { commands_->Open(); });
    AT_Play = action("AT_Play", [this] { controller_.play(); });
    AT_Stop = action("AT_Stop", [this] { stopPlayback(); });
    AT_Pause = action("AT_Pause", [this] { togglePause(); });
    AT_Next = action("AT_Next", [this] { controller_.next(); });
    AT_Pre = action("AT_Pre", [this] { controller_.previous(); });
    AT_Random = action("AT_Random", [this] { controller_.random(); });
    AT_Del = action("AT_Del", [this] { commands_->Delete(); });
    AT_Add = action("AT_Add", [this] { commands_->Add(); });
    AT_Delete = action("AT_Delete", [this] { commands_->DeleteFromDisk(); });

    // Img_List is left out because it has no action: it calls the window directly and also needs
    // the entered signal.
    const std::pair<platform::ImageButton*, QAction*> buttons[] = {
        {Img_Open, AT_Open}, {Img_Previous, AT_Pre}, {Img_Play, AT_Play},
        {Img_Next, AT_Next}, {Img_Pause, AT_Pause},  {Img_Stop, AT_Stop},
    };
    for (const auto& [image, run] : buttons) {
        connect(image, &platform::ImageButton::clicked, run, &QAction::trigger);
    }
    connect(Img_List, &platform::ImageButton::clicked, this, &TFm_Main::Img_ListClick);
    connect(Img_List, &platform::ImageButton::entered, this, &TFm_Main::Img_ListMouseEnter);
}

// Needs the AT_ actions to exist: Qt refuses a connection to a null receiver, and the menu item
// would then do nothing when clicked.
void TFm_Main::buildMenus() {
    // Fills `menu` with one item per play mode and stores each through the given member's address.
    // The position in `items` is the mode number, so captions and members must keep the same
    // order.
    auto modeItems = [](QMenu* menu, std::array<QAction**, kPlayModeCount> items) {
        static constexpr const char* kCaptions[kPlayModeCount] = {
            "单曲播放", "单曲循环", "顺序播放", "循环播放", "随机播放"};
        for (int mode = 0; mode < kPlayModeCount; ++mode) {
            QAction* item = menu->addAction(QString::fromUtf8(kCaptions[mode]));
            // The items share no QActionGroup, so Qt flips the tick of the clicked item alone and
            // does not clear the others.
            item->setCheckable(true);
            *items[static_cast<size_t>(mode)] = item;
        }
    };

    PM_Main = new QMenu(this);
    Open1 = PM_Main->addAction(QStringLiteral("打开文件"), AT_Open, &QAction::trigger);
    PM_Main->addSeparator();
    N13 = PM_Main->addAction(QStringLiteral("文件关联"), this, &TFm_Main::N13Click);
    PM_Main->addSeparator();
    N14 = PM_Main->addAction(QStringLiteral("插件设置"), this, &TFm_Main::openPluginConfig);
    PM_Main->addSeparator();
    // addMenu does not take ownership of a submenu, so PM_Main is passed as the parent to have it
    // deleted with the menu.
    CodePages = new CodePageMenu(settings_, PM_Main);
    PM_Main->addMenu(CodePages);
    PM_Main->addSeparator();
    ReplayGains = new ReplayGainMenu(PM_Main);
    PM_Main->addMenu(ReplayGains);
    connect(ReplayGains, &ReplayGainMenu::chosen, this,
            [this](player::TReplayGainMode mode) { controller_.setReplayGainMode(mode); });
    PM_Main->addSeparator();
    N11 = new QMenu(QStringLiteral("播放设置"), PM_Main);
    modeItems(N11, {&TI_Single, &TI_Cycleone, &TI_Order, &TI_Cycle, &TI_Random});
    PM_Main->addMenu(N11);
    PM_Main->addSeparator();
    // The caption names what a click will do next; stopOrStart swaps it when playback was really
    // stopped or started.
    N3 = PM_Main->addAction(QStringLiteral("停止播放"), this, &TFm_Main::stopOrStart);
    PM_Main->addSeparator();
    N7 = PM_Main->addAction(QStringLiteral("静音"), this, &TFm_Main::toggleMute);
    PM_Main->addSeparator();
    N6 = PM_Main->addAction(QStringLiteral("退出"), this, &QWidget::close);
    PM_Main->addSeparator();
    N10 = PM_Main->addAction(QStringLiteral("最小化"), this, &TFm_Main::hideToTray);

    PM_Tray = new QMenu(this);
    Stop1 = PM_Tray->addAction(QStringLiteral("停止"), AT_Stop, &QAction::trigger);
    Pause1 = PM_Tray->addAction(QStringLiteral("暂停"), AT_Pause, &QAction::trigger);
    // Disables the tray's item only. AT_Pause is a separate action, so the pause button still
    // works.
    Pause1->setEnabled(false);
    Previous1 = PM_Tray->addAction(QStringLiteral("上一首"), AT_Pre, &QAction::trigger);
    Next1 = PM_Tray->addAction(QStringLiteral("下一首"), AT_Next, &QAction::trigger);
    Random1 = PM_Tray->addAction(QStringLiteral("随机"), AT_Random, &QAction::trigger);
    PM_Tray->addSeparator();
    N23 = new QMenu(QStringLiteral("播放设置"), PM_Tray);
    modeItems(N23, {&N24, &N27, &N25, &N28, &N26});
    // Copies the pointers, so it has to follow the modeItems call that sets them. The order is
    // that of the modes, not of the names: index 2 is N25, the partner of TI_Order.
    const std::array<QAction*, kPlayModeCount> trayItems{N24, N27, N25, N28, N26};
    for (int mode = 0; mode < kPlayModeCount; ++mode) {
        trayItems[static_cast<size_t>(mode)]->setIcon(
            platform::MarkerIcon(playlist::kImageOrdinary));
    }
    PM_Tray->addMenu(N23);
    PM_Tray->addSeparator();
    AboutCadenzo = PM_Tray->addAction(QStringLiteral("关于..."), this, &TFm_Main::openAbout);
    PM_Tray->addSeparator();
    Exit1 = PM_Tray->addAction(QStringLiteral("退出"), this, &QWidget::close);

    const std::array<QAction*, kPlayModeCount> mainItems{TI_Single, TI_Cycleone, TI_Order, TI_Cycle,
                                                         TI_Random};
    for (int mode = 0; mode < kPlayModeCount; ++mode) {
        QAction* mainItem = mainItems[static_cast<size_t>(mode)];
        // `mode` is captured by value because the loop variable is gone by the time of a click.
        // For example, a click on N26 in the tray triggers TI_Random, at index 4, which calls
        // selectPlayMode(4).
        connect(mainItem, &QAction::triggered, this, [this, mode] { selectPlayMode(mode); });
        // A tray item does exactly what the main menu's item does.
        connect(trayItems[static_cast<size_t>(mode)], &QAction::triggered, mainItem,
                [mainItem] { mainItem->trigger(); });
    }

    PM_List = new QMenu(this);
    for (QMenu* menu : {PM_Main, PM_Tray, PM_List}) {
        platform::StyleMenu(*menu);
    }
    // The first selected row, as a double click plays: the focus row may be
    // one a Ctrl-click left unselected.
    MI_Play = PM_List->addAction(QStringLiteral("播放"), this, [this] {
        // Looked up at the click, not while building. Without a playlist window the row is -1, and
        // a negative row plays nothing.
        const int row = list_ ? list_->LV->firstSelectedRow() : -1;
        if (row >= 0) {
            PlayEntry(row);
        }
    });
    PM_List->addSeparator();
    MI_Del = PM_List->addAction(QStringLiteral("从列表中删除"), AT_Del, &QAction::trigger);
    PM_List->addSeparator();
    MI_Delete = PM_List->addAction(QStringLiteral("从硬盘上删除"), AT_Delete, &QAction::trigger);
    PM_List->addSeparator();
    MI_Add = PM_List->addAction(QStringLiteral("添加歌曲"), AT_Add, &QAction::trigger);
    PM_List->addSeparator();
    MI_Browse =
        PM_List->addAction(QStringLiteral("浏览文件"), this, [this] { commands_->Browse(); });
    PM_List->addSeparator();
    N16 = PM_List->addAction(QStringLiteral("保存播放列表"), this, [this] { commands_->Save(); });
    N17 = PM_List->addAction(QStringLiteral("加载播放列表"), this, [this] { commands_->Load(); });
}

// Runs after buildMenus, since it uses PM_Main or PM_Tray. When there is no tray, TI is not
// assigned here, and hideToTray goes by TI to choose between hiding the window and minimizing it.
void TFm_Main::buildTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the About window is reached from the main menu.
        PM_Main->addSeparator();
        MainAbout = PM_Main->addAction(QStringLiteral("关于..."), this, &TFm_Main::openAbout);
        return;
    }
    TI = new QSystemTrayIcon(platform::ProgramIcon(), this);
    // The icon does not take ownership of the menu; PM_Tray stays a child of the window.
    TI->setContextMenu(PM_Tray);
    connect(TI, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is the plain click, which hides or restores the window. Other reasons
                // are ignored, among them the request for the context menu, which Qt opens itself.
                if (reason == QSystemTrayIcon::Trigger) {
                    TIClick();
                }
            });
    TI->show();
}

} // namespace cadenzo::app
