#pragma once
// TFm_Main, the main window: a borderless 255 x 92 black window that owns the
// player and the menus. It is a shell: the state of playback and its
// commands live in PlaybackController (which entry plays in TrackSelection,
// the volume rules in Volume.h), the window's moves in WindowDrag.h, the
// spectrum pictures in BandDisplay.h and the playlist file commands in
// PlaylistCommands; the window builds its controls, wires them to the
// controller, and shows what the controller tells it.
//
// Controls are built in MainWindowControls.cpp, the commands behind them in
// MainWindowCommands.cpp.
//
// Threads: UI thread only.

#include "app/BandDisplay.h"
#include "app/PlaybackController.h"
#include "app/PlayerFactory.h"
#include "app/PlayerPort.h"
#include "app/Settings.h"
#include "app/SmallWindows.h"
#include "app/TrackSelection.h"
#include "app/WindowDrag.h"
#include "platform/SkinControls.h"

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace cadenzo::plugins {
class TInputPluginHost;
class TPluginConfigForm;
} // namespace cadenzo::plugins
namespace cadenzo::platform {
class IniFile;
}
namespace cadenzo::player {
class TAudioPlayer;
}
namespace cadenzo::playlist {
class PlaylistModel;
class TFm_List;
} // namespace cadenzo::playlist

namespace cadenzo::app {

class CodePageMenu;
class ReplayGainMenu;
class PlaylistCommands;
class TPlayerShare;
struct RemoteShell;

inline constexpr int kStateTimerMs = 500;

// "mm:ss" of a time in milliseconds, hours dropped, seconds truncated.
std::string FormatPlayTime(uint32_t milliseconds);

// The position a click `x` pixels into a bar of `width` pixels asks for, on
// a bar whose maximum is `maximum` (truncated, kept within the bar).
int PositionAtClick(int x, int width, int maximum);

// The spectrum's paint box: shows the last frame copied to it.
class SpectrumView : public QWidget {
public:
    explicit SpectrumView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void showFrame(const QImage& frame);
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};

class TFm_Main : public QWidget, private TrackView, private PlaybackListener {
    Q_OBJECT

public:
    // Runs the creation handler: reads or first writes `settings` (the
    // program's one Config.Ini, which outlives the window), creates the
    // player with `playerFactory` (the engine's from `paths.libraryFolder`
    // unless told otherwise).
    TFm_Main(ProgramPaths paths, platform::IniFile& settings, playlist::PlaylistModel& playlist,
             PlayerFactory playerFactory = CreateAudioPlayer);
    ~TFm_Main() override;

    // The playlist window, once created; the main window shows and hides it
    // and answers its requests.
    void attachList(playlist::TFm_List* list);

    // What the program body does once the stored playlist is loaded: plays
    // the current entry when there is one. `fromCommandLine` makes row 0
    // current first.
    void startPlaylist(bool fromCommandLine);

    void PlayEntry(int32_t index) { controller_.PlayEntry(index); }
    void TM_StateTimer();
    void FormShow();
    // Saves the window and play state and frees the player; every way of
    // ending (a click on "x", a signal, the session's end) runs it once. A
    // close that arrives inside a wait (the player waiting for a plug-in, a
    // box open) closes any box still open as its escape button would and
    // becomes a quit, carried out once the outermost wait has returned: the
    // player is never freed under its own stack. The stored volume and
    // `Last Play` are written only when the start read them (a start without
    // the engine or its add-on leaves them for the next).
    void FormClose();

    // Play modes (the main menu's items; the tray's items click these).
    void selectPlayMode(int32_t mode);

    // Display and commands, public so that tests drive them as a user would.
    void DisplayFFTBand(const player::TBandOut& levels);
    void ShowBackground();
    void RPBMouseDown(int x, Qt::MouseButton button);
    void PBMouseDown(int x, Qt::MouseButton button);
    // Moves playback to `milliseconds` as a click on the position bar does;
    // false when refused.
    bool seekTo(int milliseconds);
    // Whether a seek would be taken now (PlaybackController::seekAllowed).
    bool seekAllowed() const { return controller_.seekAllowed(); }
    // Sets the volume as a click on the volume bar does and stores it in
    // Config.Ini, as the wheel does (0 to 100).
    void setVolumeLevel(int level);
    void volumeUpClick();   // "+"
    void volumeDownClick(); // "-"
    void handleMouseWheel(int delta);
    void toggleMute(); // "静音" and N7
    void Img_ListClick();
    // Sets Img_List's hint from whether the playlist window shows now.
    void Img_ListMouseEnter();
    void hideToTray(); // "－" and N10
    void TIClick();
    void stopOrStart(); // N3
    void openAbout();   // "关于..."
    void N13Click();    // file associations
    void FormMouseDown(QPoint position);
    void FormMouseMove(QPoint position);
    void FormMouseUp();
    // Shows and raises both windows, also out of the tray.
    void restoreFromTray();
    // What the remote control asks of the window beyond playback: raising
    // it, and adding files as a drop does.
    RemoteShell remoteShell();

    PlaybackController& playback() { return controller_; }
    const PlaybackController& playback() const { return controller_; }
    TrackSelection& selection() { return controller_.selection(); }
    const TrackSelection& selection() const { return controller_.selection(); }
    player::TAudioPlayer* player() { return player_.get(); }
    // The plug-in host the player drives (the player owns it); null while
    // there is no usable player.
    plugins::TInputPluginHost* pluginHost() const { return pluginHost_; }
    PlaylistCommands& commands() { return *commands_; }
    bool listVisible() const { return listVisible_; }
    bool mainWindowShown() const { return mainWindowShown_; }
    const QString& trayHint() const { return trayHint_; }
    bool playerUsable() const { return port_ != nullptr; }
    const SpectrumImage* spectrum() const { return spectrum_.get(); }
    QRect workArea() const { return workArea_; }
    TFm_About* about() const { return about_; }
    TFM_Msg* welcome() const { return welcome_; }

    // How the window tests reach the widgets and actions below, which are
    // otherwise the window's own (defined with the tests).
    struct TestAccess;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // TrackView.
    void enableStateTimer() override;
    void setPosition(uint32_t milliseconds) override;
    void showStream(uint32_t sampleRate, uint32_t lengthMs) override;
    int showTitle(const std::string& title) override;
    void showStarting(const std::string& title) override;
    void showOpenFailed() override;
    void showRow(int row) override;
    // PlaybackListener.
    void playbackChanged(const PlaybackSnapshot& now) override;
    void playbackPaused() override;
    void playbackResumed(const std::string& title) override;
    void playbackStopped() override;
    void quitRequested() override;

    void FormCreate();
    void readOrWriteFirstSettings();
    // The window's place and size, in the Form keys.
    void storeGeometry();
    void createPlayer();
    void buildControls();
    void buildActions();
    void buildMenus();
    void buildTray();
    void checkPlayMode(int32_t mode);
    void setTrayHint(const QString& hint);
    void togglePause();
    void stopPlayback();
    void showVolumeHint();
    bool drawingVisible() const;
    void drawingVisibilityChanged();
    void openPluginConfig();

    // The action list.
    QAction* AT_Open;
    QAction* AT_Play;
    QAction* AT_Stop;
    QAction* AT_Pause;
    QAction* AT_Next;
    QAction* AT_Pre;
    QAction* AT_Random;
    QAction* AT_Del;
    QAction* AT_Add;
    QAction* AT_Delete;

    // Menus and their items. N14 opens the plug-in configuration window.
    QMenu* PM_Main;
    QAction* Open1;
    QAction* N13;
    QAction* N14;
    CodePageMenu* CodePages; // the code page of legacy tag texts
    ReplayGainMenu* ReplayGains;
    QMenu* N11;
    QAction* TI_Single;
    QAction* TI_Cycleone;
    QAction* TI_Order;
    QAction* TI_Cycle;
    QAction* TI_Random;
    QAction* N3;
    QAction* N7;
    QAction* N6;
    QAction* N10;
    QAction* MainAbout = nullptr; // "关于..." in PM_Main, only without a tray
    QMenu* PM_Tray;
    QAction* Stop1;
    QAction* Pause1;
    QAction* Previous1;
    QAction* Next1;
    QAction* Random1;
    QMenu* N23;
    QAction* N24;
    QAction* N27;
    QAction* N25;
    QAction* N28;
    QAction* N26;
    QAction* AboutCadenzo;
    QAction* Exit1;
    QMenu* PM_List;
    QAction* MI_Play;
    QAction* MI_Del;
    QAction* MI_Delete;
    QAction* MI_Add;
    QAction* MI_Browse;
    QAction* N16;
    QAction* N17;

    // Controls.
    QLabel* Lb_Length;
    QLabel* Lb_SPS;
    platform::Gauge* RPB;
    SpectrumView* GaugePaintBox;
    platform::ImageButton* Img_Open;
    platform::ImageButton* Img_Previous;
    platform::ImageButton* Img_Play;
    platform::ImageButton* Img_Next;
    platform::ImageButton* Img_Pause;
    platform::ImageButton* Img_Stop;
    platform::ImageButton* Img_List;
    QWidget* Panel3;
    QLabel* Lb_Title;
    platform::ClickLabel* Label2; // "静音"
    platform::ClickLabel* Label6; // "-"
    platform::Gauge* PB;
    platform::ClickLabel* Label5; // "+"
    platform::ClickLabel* LB_Minimize;
    platform::ClickLabel* LB_Close;
    QTimer* TM_State;
    QSystemTrayIcon* TI = nullptr;

    ProgramPaths paths_;
    platform::IniFile& settings_;
    playlist::PlaylistModel& playlist_;
    PlayerFactory playerFactory_;
    playlist::TFm_List* list_ = nullptr;
    // The engine's player, null when the factory made another kind.
    std::unique_ptr<player::TAudioPlayer> player_;
    std::unique_ptr<PlayerPort> port_;
    // Null until the player is usable; freed before the player, whose
    // plug-in host it shows.
    std::unique_ptr<plugins::TPluginConfigForm> pluginConfig_;
    // The block a peer reads, made beside the player once its device started
    // and freed with it.
    std::unique_ptr<TPlayerShare> share_;
    plugins::TInputPluginHost* pluginHost_ = nullptr;
    PlaybackController controller_;
    // What the widgets show of the controller's state.
    PlaybackSnapshot shown_;
    std::unique_ptr<PlaylistCommands> commands_;
    std::unique_ptr<SpectrumImage> spectrum_;
    QPointer<TFm_About> about_;
    QPointer<TFM_Msg> welcome_;
    MainDragState drag_;
    // The playlist window was docked when the compositor took a move over:
    // it follows wherever the main window is reported to land.
    bool listFollowsSystemMove_ = false;
    QRect workArea_;
    QString trayHint_;
    bool listVisible_ = false;
    bool mainWindowShown_ = false;
    bool closed_ = false;
};

} // namespace cadenzo::app
