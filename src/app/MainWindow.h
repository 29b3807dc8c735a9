#pragma once
// TFm_Main, the main window: a borderless 255 x 92 black window that owns the
// player, the play state and the menus. It is a shell: what a command does
// lives in TrackSelection (which entry plays) and in the player; the window
// builds its controls, wires them, and shows what happens.
//
// Threads: UI thread only.

#include "app/PlayerPort.h"
#include "app/Settings.h"
#include "app/TrackSelection.h"
#include "platform/SkinControls.h"

#include <QAction>
#include <QWidget>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace cadenzo::plugins {
class TPluginConfigForm;
}
namespace cadenzo::player {
class TAudioPlayer;
}
namespace cadenzo::playlist {
class PlaylistModel;
class TFm_List;
} // namespace cadenzo::playlist

namespace cadenzo::app {

inline constexpr int kStateTimerMs = 500;
inline constexpr const char* kApplicationTitle = "Cadenzo";
inline constexpr const char* kEngineMissing = "BASS.DLL Is Not Loaded...";
inline constexpr const char* kAddonMissing = "BASSWMA.DLL Is Not Loaded...";

// "mm:ss" of a time in milliseconds, hours dropped, seconds truncated.
std::string FormatPlayTime(uint32_t milliseconds);

class TFm_Main : public QWidget, private TrackView {
    Q_OBJECT

public:
    // Runs the creation handler: reads or first writes the settings, creates
    // the player from `paths.libraryFolder`.
    TFm_Main(ProgramPaths paths, playlist::PlaylistModel& playlist);
    ~TFm_Main() override;

    // The playlist window, once created; the main window shows and hides it
    // and answers its requests.
    void attachList(playlist::TFm_List* list);

    // What the program body does once the stored playlist is loaded: plays
    // the current entry when there is one. `fromCommandLine` makes row 0
    // current first.
    void startPlaylist(bool fromCommandLine);

    void PlayEntry(int32_t index) { selection_.PlayEntry(index); }
    void TM_StateTimer();
    void FormShow();
    // Saves the window and play state and frees the player; the program's
    // close path (a click on "x", a signal, the session's end) all run it
    // once through close().
    void FormClose();

    // Play modes (the main menu's items; the tray's items click these).
    void SelectPlayMode(int32_t mode);

    TrackSelection& Selection() { return selection_; }
    const TrackSelection& Selection() const { return selection_; }
    player::TAudioPlayer* Player() { return player_.get(); }
    bool ListVisible() const { return listVisible_; }
    const QString& TrayHint() const { return trayHint_; }
    bool PlayerUsable() const { return port_ != nullptr; }

    // The action list.
    QAction* AT_Play;
    QAction* AT_Stop;
    QAction* AT_Pause;
    QAction* AT_Next;
    QAction* AT_Pre;
    QAction* AT_Random;

    // Menus and their items. N14 opens the plug-in configuration window.
    QMenu* PM_Main;
    QAction* N14;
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
    QAction* Exit1;
    QMenu* PM_List;

    // Controls.
    QLabel* Lb_Length;
    QLabel* Lb_SPS;
    platform::Gauge* RPB;
    QWidget* GaugePaintBox;
    QWidget* Panel3;
    QLabel* Lb_Title;
    platform::Gauge* PB;
    QTimer* TM_State;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // TrackView.
    void enableStateTimer() override;
    void setPosition(uint32_t milliseconds) override;
    void showStream(uint32_t sampleRate, uint32_t lengthMs) override;
    int showTitle(const std::string& title) override;
    void showStarting(const std::string& title) override;
    void showOpenFailed() override;
    void showRow(int row) override;

    void FormCreate();
    bool readOrWriteFirstSettings();
    void createPlayer();
    void buildControls();
    void buildActions();
    void buildMenus();
    void checkPlayMode(int32_t mode);
    void setTrayHint(const QString& hint);
    void ShowBackground();
    void TogglePause();
    void StopPlayback();
    void StopOrStart();
    void ToggleMute();
    void HideToTray();
    void OpenPluginConfig();

    ProgramPaths paths_;
    playlist::PlaylistModel& playlist_;
    playlist::TFm_List* list_ = nullptr;
    std::unique_ptr<player::TAudioPlayer> player_;
    std::unique_ptr<AudioPlayerPort> port_;
    // Owned by the player; null until the player is usable.
    plugins::TPluginConfigForm* pluginConfig_ = nullptr;
    TrackSelection selection_;
    QSystemTrayIcon* TI = nullptr;
    QString trayHint_;
    bool listVisible_ = false;
    bool closed_ = false;
};

} // namespace cadenzo::app
