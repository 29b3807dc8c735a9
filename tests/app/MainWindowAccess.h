#pragma once
// How the window tests reach the main window's widgets and actions, which the
// window keeps private: each is handed out as it is, so a test clicks, reads
// and triggers the same objects a user does. Only what the tests use is here.

#include "app/CodePageMenu.h"
#include "app/MainWindow.h"
#include "app/ReplayGainMenu.h"
#include "platform/SkinControls.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace cadenzo::app {

struct TFm_Main::TestAccess {
    const TFm_Main& window;

    // Actions.
    QAction* AT_Open() const { return window.AT_Open; }
    QAction* AT_Play() const { return window.AT_Play; }
    QAction* AT_Pause() const { return window.AT_Pause; }
    QAction* AT_Stop() const { return window.AT_Stop; }
    QAction* AT_Add() const { return window.AT_Add; }
    QAction* AT_Del() const { return window.AT_Del; }
    QAction* AT_Delete() const { return window.AT_Delete; }

    // Menus and their items.
    QMenu* PM_Main() const { return window.PM_Main; }
    QAction* N14() const { return window.N14; }
    CodePageMenu* CodePages() const { return window.CodePages; }
    ReplayGainMenu* ReplayGains() const { return window.ReplayGains; }
    QMenu* N11() const { return window.N11; }
    QAction* TI_Single() const { return window.TI_Single; }
    QAction* TI_Cycleone() const { return window.TI_Cycleone; }
    QAction* TI_Order() const { return window.TI_Order; }
    QAction* TI_Cycle() const { return window.TI_Cycle; }
    QAction* TI_Random() const { return window.TI_Random; }
    QAction* N3() const { return window.N3; }
    QAction* N7() const { return window.N7; }
    QMenu* PM_Tray() const { return window.PM_Tray; }
    QAction* Pause1() const { return window.Pause1; }
    QMenu* N23() const { return window.N23; }
    QAction* N24() const { return window.N24; }
    QAction* N27() const { return window.N27; }
    QAction* N25() const { return window.N25; }
    QAction* N28() const { return window.N28; }
    QAction* N26() const { return window.N26; }
    QMenu* PM_List() const { return window.PM_List; }
    QAction* MI_Play() const { return window.MI_Play; }
    QAction* MI_Browse() const { return window.MI_Browse; }
    QAction* N16() const { return window.N16; }
    QAction* N17() const { return window.N17; }

    // Controls.
    QLabel* Lb_Length() const { return window.Lb_Length; }
    QLabel* Lb_SPS() const { return window.Lb_SPS; }
    platform::Gauge* RPB() const { return window.RPB; }
    SpectrumView* GaugePaintBox() const { return window.GaugePaintBox; }
    platform::ImageButton* Img_List() const { return window.Img_List; }
    QLabel* Lb_Title() const { return window.Lb_Title; }
    platform::ClickLabel* Label2() const { return window.Label2; }
    platform::ClickLabel* Label6() const { return window.Label6; }
    platform::Gauge* PB() const { return window.PB; }
    platform::ClickLabel* Label5() const { return window.Label5; }
    platform::ClickLabel* LB_Minimize() const { return window.LB_Minimize; }
    platform::ClickLabel* LB_Close() const { return window.LB_Close; }
    QTimer* TM_State() const { return window.TM_State; }
    QSystemTrayIcon* TI() const { return window.TI; }
};

} // namespace cadenzo::app

namespace cadenzo::apptest {

// The widgets and actions of `window`, for as long as it lives.
inline app::TFm_Main::TestAccess ui(const app::TFm_Main& window) {
    return app::TFm_Main::TestAccess{window};
}

} // namespace cadenzo::apptest
