// The welcome popup's rise and fall over the taskbar and what its close
// records, and the About window's mail line and drag.

#include "app/SmallWindows.h"

#include "AppTestSupport.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

const QRect kScreen(0, 0, 1024, 768);
const QRect kAvailable(0, 0, 1024, 728); // a 40-pixel taskbar at the bottom

TEST(Welcome, RisesTwentySevenTicksFromTheTaskbarTopAndRests) {
    QTemporaryDir folder;
    platform::IniFile settings(folder.filePath("Config.Ini").toStdString());
    auto* popup = new app::TFM_Msg(settings, kScreen, kAvailable);
    EXPECT_EQ(popup->pos(), QPoint(1024 - 268, 728));
    int ticks = 0;
    while (!popup->SlidIn() && ticks < 100) {
        popup->TM_ShowTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 27);
    EXPECT_EQ(popup->y(), 593);
    EXPECT_FALSE(popup->TM_Show->isActive());
    delete popup;
}

TEST(Welcome, CloseDuringTheRiseDoesNothingAndAfterItSinksAndEndsTheFirstRun) {
    QTemporaryDir folder;
    const std::string config = folder.filePath("Config.Ini").toStdString();
    writeFile(config, "[Setting]\r\nFirst Run=1\r\n");
    platform::IniFile settings(config);
    QPointer<app::TFM_Msg> popup = new app::TFM_Msg(settings, kScreen, kAvailable);
    popup->TM_ShowTimer();
    popup->Label6Click();
    EXPECT_FALSE(popup->TM_Close->isActive());
    while (!popup->SlidIn()) {
        popup->TM_ShowTimer();
    }
    // Resting: the first run is not over until the popup has sunk.
    EXPECT_TRUE(platform::IniFile(config).readBool("Setting", "First Run", false));
    popup->Label6Click();
    EXPECT_TRUE(popup->TM_Close->isActive());
    int ticks = 0;
    while (popup && popup->TM_Close->isActive() && ticks < 100) {
        popup->TM_CloseTimer();
        ++ticks;
    }
    EXPECT_GE(popup ? popup->y() : 766, 766);
    EXPECT_FALSE(platform::IniFile(config).readBool("Setting", "First Run", true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

// A window manager that keeps windows on the screen does not let the popup
// sink below the bottom edge: the popup still counts its slide from where
// it asked to be, so it ends and the first run is over.
TEST(Welcome, SinksAwayWhereTheWindowManagerHoldsItOnTheScreen) {
    QTemporaryDir folder;
    const std::string config = folder.filePath("Config.Ini").toStdString();
    writeFile(config, "[Setting]\r\nFirst Run=1\r\n");
    platform::IniFile settings(config);
    QPointer<app::TFM_Msg> popup = new app::TFM_Msg(settings, kScreen, kAvailable);
    const auto keptOnScreen = [&popup] {
        const int lowest = kScreen.height() - popup->height();
        if (popup->y() > lowest) {
            popup->move(popup->x(), lowest);
        }
    };
    while (!popup->SlidIn()) {
        popup->TM_ShowTimer();
        keptOnScreen();
    }
    popup->Label6Click();
    int ticks = 0;
    while (popup && popup->TM_Close->isActive() && ticks < 100) {
        popup->TM_CloseTimer();
        if (popup) {
            keptOnScreen();
        }
        ++ticks;
    }
    // From 593 to the first top at or below 768 - 2: 35 steps of 5 pixels.
    EXPECT_EQ(ticks, 35);
    EXPECT_FALSE(platform::IniFile(config).readBool("Setting", "First Run", true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

// A taskbar that grows while the popup rises (a panel shown, a screen
// changed) is read on every tick: the popup comes to rest above it.
TEST(Welcome, FollowsTheTaskbarAsItIsOnEachTick) {
    QTemporaryDir folder;
    QRect taskbar(0, 728, 1024, 40);
    platform::IniFile settings(folder.filePath("Config.Ini").toStdString());
    auto* popup = new app::TFM_Msg(settings, [&taskbar] { return taskbar; });
    EXPECT_EQ(popup->pos(), QPoint(1024 - 268, 728));
    for (int tick = 0; tick < 10; ++tick) {
        popup->TM_ShowTimer();
    }
    taskbar = QRect(0, 688, 1024, 80);
    int ticks = 10;
    while (!popup->SlidIn() && ticks < 100) {
        popup->TM_ShowTimer();
        ++ticks;
    }
    // The first top not above 688 - 135 + 2 = 555: 728 - 35 * 5 = 553.
    EXPECT_EQ(ticks, 35);
    EXPECT_EQ(popup->y(), 553);
    delete popup;
}

TEST(Welcome, TaskbarIsTheStripBelowTheWorkArea) {
    EXPECT_EQ(app::TaskbarRect(kScreen, kAvailable), QRect(0, 728, 1024, 40));
    EXPECT_EQ(app::TaskbarRect(kScreen, kScreen), QRect(0, 768, 1024, 0));
}

TEST(About, MailLineOpensAMailLinkAndTheTopOfTheScreenHoldsTheWindow) {
    platform::RecordingShell shell;
    platform::ScopedShell scoped(shell);
    app::TFm_About about;
    about.Label2Click();
    EXPECT_EQ(shell.openedUrls, std::vector<std::string>{app::kAboutMail});
    about.move(200, 100);
    about.FormMouseDown({20, 10});
    about.FormMouseMove({20, 10 - 91}); // top 9
    EXPECT_EQ(about.pos(), QPoint(200, 0));
    about.move(200, 100);
    about.FormMouseDown({20, 10});
    about.FormMouseMove({25, 10 - 90}); // top 10: not held
    EXPECT_EQ(about.pos(), QPoint(205, 10));
}

} // namespace
} // namespace cadenzo::apptest
