// The main window's display and commands headless with the real engine:
// the state label per state, the title scroll, seeking by the position bar,
// the volume controls, the stops, the tray, the playlist toggle, the menus.

#include "QtTestSupport.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::TFm_Main;
using player::TPlayerState;

// Fixture for the tests below. They call the window's handlers or trigger its actions directly,
// then read the result back from the widgets through ui(), from the player, or from Config.Ini on
// disk. A test that needs the state label brought up to date calls TM_StateTimer itself instead of
// waiting for the timer.
class MainWindowCommandsTest : public WindowTest {
protected:
    // The volume of 50 is the level the volume test counts from, and the list switched on is what
    // lets show() bring up the list window in the tray and list tests.
    std::string settings() const override {
        return "[Setting]\r\nPlayMode=2\r\nShow List=1\r\n[Volume]\r\nMedia Player=50\r\n";
    }
    // The file is written before its row is appended, so the row points at a file that exists when
    // PlayEntry opens it.
    void addTone(const std::string& name, double seconds) {
        writeToneWav(path(name), seconds);
        model.append(playlist::PlaylistEntry{name, "", path(name)});
    }
    TPlayerState state() { return main->player()->State(); }
    // Separators come back as "-", so one comparison of vectors checks the texts, their order and
    // the places of the separators.
    std::vector<QString> captions(QMenu* menu) {
        std::vector<QString> texts;
        for (QAction* item : menu->actions()) {
            texts.push_back(item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        return texts;
    }
};

// Goes through the states in one run: nothing opened, opened, playing, paused, resumed, stopped.
// The order matters, because each step starts from the state the one before it left.
TEST_F(MainWindowCommandsTest, StateLabelFollowsThePlayer) {
    addTone("a.wav", 3);
    main->TM_StateTimer();
    EXPECT_EQ(ui(*main).Lb_Length()->text(), QString("Standby"));
    ASSERT_TRUE(main->player()->Open(path("a.wav")));
    main->TM_StateTimer();
    EXPECT_EQ(ui(*main).Lb_Length()->text(), QString("Ready to play"));
    main->PlayEntry(0);
    // A full second must have passed, because the bar is expected to show at least 1000 ms after
    // the tick. The label is matched only up to "00:0", since a slow machine may be further on
    // than the first second.
    ASSERT_TRUE(testing::waitUntil([&] { return main->player()->Position() >= 1000; }));
    main->TM_StateTimer();
    EXPECT_TRUE(ui(*main).Lb_Length()->text().startsWith("Playing 00:0"))
        << ui(*main).Lb_Length()->text().toStdString();
    EXPECT_TRUE(ui(*main).Lb_Length()->text().endsWith("/00:03"));
    EXPECT_GE(ui(*main).RPB()->value(), 1000);
    ui(*main).AT_Pause()->trigger();
    main->TM_StateTimer();
    EXPECT_EQ(ui(*main).Lb_Length()->text(), QString("Paused"));
    EXPECT_EQ(main->trayHint(), QString("暂停"));
    EXPECT_EQ(ui(*main).Pause1()->text(), QString("播放"));
    // No state tick follows this resume: the tray hint and the tray's item have to change with the
    // command itself.
    ui(*main).AT_Pause()->trigger();
    EXPECT_EQ(main->trayHint(), QString("正在播放：a"));
    EXPECT_EQ(ui(*main).Pause1()->text(), QString("暂停"));
    ui(*main).AT_Stop()->trigger();
    main->TM_StateTimer();
    EXPECT_EQ(ui(*main).Lb_Length()->text(), QString("Stopped"));
    EXPECT_TRUE(ui(*main).Lb_Title()->text().isEmpty());
    EXPECT_TRUE(ui(*main).Lb_SPS()->text().isEmpty());
    EXPECT_EQ(ui(*main).RPB()->value(), 0);
    // The stop also wipes the bands: the view holds the bare background again, not the last frame
    // drawn.
    EXPECT_EQ(ui(*main).GaugePaintBox()->frame(), main->spectrum()->Background());
    EXPECT_FALSE(ui(*main).Pause1()->isEnabled());
    EXPECT_EQ(model.entry(0).ImageIndex, 0);
}

TEST_F(MainWindowCommandsTest, TitleScrollsTwoPixelsAndRestartsAtOneHundredTen) {
    addTone("a.wav", 2);
    main->PlayEntry(0);
    const int width = main->selection().TitleWidth;
    ASSERT_GT(width, 0);
    // Three pixels of the title are still in sight here. The first tick moves it by two, to -width
    // + 1, which leaves one pixel. Another two would put it at -width - 1, wholly out of sight, so
    // the second tick places it at 110 instead.
    ui(*main).Lb_Title()->move(-width + 3, 7);
    main->TM_StateTimer();
    EXPECT_EQ(ui(*main).Lb_Title()->x(), -width + 1);
    main->TM_StateTimer();
    EXPECT_EQ(ui(*main).Lb_Title()->x(), 110);
}

TEST_F(MainWindowCommandsTest, PositionBarSeeksOnlyOnceItShowsTwoHundredMilliseconds) {
    addTone("a.wav", 4);
    main->PlayEntry(0);
    const int length = ui(*main).RPB()->maximum();
    ASSERT_GT(length, 3900);
    // Had this press been accepted, the player would stand near 2000 ms, half of the four seconds,
    // so a position below 1000 shows that it was refused.
    main->RPBMouseDown(55, Qt::LeftButton); // the bar still shows 0
    EXPECT_LT(main->player()->Position(), 1000u);
    ui(*main).RPB()->setValue(300);
    main->RPBMouseDown(55, Qt::RightButton);
    EXPECT_EQ(ui(*main).RPB()->value(), 300);
    main->RPBMouseDown(55, Qt::LeftButton);
    // The bar counts as 110 pixels wide: with a length of 4000 ms, pixel 55 gives 55 * 4000 / 110
    // = 2000.
    EXPECT_EQ(ui(*main).RPB()->value(), 55 * length / 110);
    // The track plays on between the seek and this reading, hence the tolerance of 150 ms.
    EXPECT_NEAR(main->player()->Position(), length / 2, 150);
    // Pixel 109 is the last one. With 4000 ms it gives 109 * 4000 / 110 = 3963 in whole numbers,
    // so even a press at the right edge lands before the end of the track.
    main->RPBMouseDown(109, Qt::LeftButton);
    EXPECT_EQ(ui(*main).RPB()->value(), 109 * length / 110);
    EXPECT_LT(ui(*main).RPB()->value(), length);
    ui(*main).AT_Stop()->trigger();
    // Stopping reset the bar to 0, which alone would refuse the seek. Showing 300 again leaves the
    // stopped player as the only reason for the refusal.
    ui(*main).RPB()->setValue(300);
    main->RPBMouseDown(10, Qt::LeftButton); // stopped: refused
    EXPECT_EQ(ui(*main).RPB()->value(), 300);
}

TEST_F(MainWindowCommandsTest, VolumeControlsAndTheirSetting) {
    EXPECT_EQ(ui(*main).PB()->value(), 50);
    main->toggleMute();
    EXPECT_EQ(main->player()->Volume(), 0);
    EXPECT_EQ(ui(*main).N7()->text(), QString("恢复音量"));
    EXPECT_EQ(ui(*main).Label2()->toolTip(), QString("恢复音量"));
    EXPECT_EQ(ui(*main).Label2()->text(), QString("静音"));
    main->volumeUpClick(); // muted: the player comes back at 10, the bar at 60
    EXPECT_EQ(main->player()->Volume(), 10);
    EXPECT_EQ(ui(*main).PB()->value(), 60);
    EXPECT_EQ(ui(*main).N7()->text(), QString("恢复音量"));
    // The player is at 10, not 0, so this toggle mutes it again and does not restore the bar's 60.
    main->toggleMute();
    EXPECT_EQ(main->player()->Volume(), 0);
    main->handleMouseWheel(-120); // muted, toward the user: nothing, nothing written
    // The bar has stood at 60 since the volume-up click, yet the file still holds 50: neither the
    // mute nor that click stores a level.
    EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Volume", "Media Player", -1), 50);
    // One notch away from the user adds 2 to the bar's level, 60 to 62. The muted player takes
    // that level at once, and this time it is stored.
    main->handleMouseWheel(120);
    EXPECT_EQ(ui(*main).PB()->value(), 62);
    EXPECT_EQ(main->player()->Volume(), 62);
    EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Volume", "Media Player", -1), 62);
    EXPECT_EQ(ui(*main).PB()->toolTip(), QString("音量: 62%"));
    // Each pixel of the volume bar is worth two percent, so pixel 24 sets 48.
    main->PBMouseDown(24, Qt::LeftButton);
    EXPECT_EQ(ui(*main).PB()->value(), 48);
    EXPECT_EQ(main->player()->Volume(), 48);
    main->PBMouseDown(40, Qt::RightButton);
    EXPECT_EQ(ui(*main).PB()->value(), 48);
    // Muting and unmuting brings back the bar's 48, so the level survives in the bar while the
    // player is at 0.
    main->toggleMute();
    main->toggleMute();
    EXPECT_EQ(main->player()->Volume(), 48);
    EXPECT_EQ(ui(*main).N7()->text(), QString("静音"));
}

TEST_F(MainWindowCommandsTest, StopWithCurrentIndexBeyondTheEndRemovesNoMarker) {
    addTone("a.wav", 2);
    main->PlayEntry(0);
    // The list has one row, so index 7 names none. The stop must still be recorded, and row 0
    // keeps its playing marker because the stop looks only at the current index.
    main->selection().CurrentIndex = 7;
    ui(*main).AT_Stop()->trigger();
    EXPECT_TRUE(main->selection().StopRequested());
    EXPECT_EQ(model.entry(0).ImageIndex, 1);
}

TEST_F(MainWindowCommandsTest, StopAndStartThroughTheMenuPlaysToTheEndAndStaysStopped) {
    // Runs once for each of the five play modes, since the modes that go on to another track or
    // repeat this one must also hold here.
    for (int mode = 0; mode < 5; ++mode) {
        // Each round starts from a fresh list of two, so that a mode which moves on would have a
        // second track to go to.
        model.clear();
        addTone("a.wav", 0.4);
        addTone("b.wav", 0.4);
        main->selectPlayMode(mode);
        main->PlayEntry(0);
        ui(*main).N3()->trigger();
        EXPECT_EQ(state(), TPlayerState::Stopped);
        EXPECT_EQ(ui(*main).N3()->text(), QString("开始播放"));
        ui(*main).N3()->trigger();
        EXPECT_EQ(state(), TPlayerState::Playing);
        EXPECT_EQ(ui(*main).N3()->text(), QString("停止播放"));
        // This is the track running out by itself after 0.4 s, not a stop command.
        ASSERT_TRUE(testing::waitUntil([&] { return state() == TPlayerState::Stopped; }));
        // The ticks give the window its chance to go on to the next track. It must not take it,
        // and the current index stays at 0.
        main->TM_StateTimer();
        main->TM_StateTimer();
        EXPECT_EQ(state(), TPlayerState::Stopped) << "mode " << mode;
        EXPECT_EQ(main->selection().CurrentIndex, 0) << "mode " << mode;
    }
}

TEST_F(MainWindowCommandsTest, TrayClickHidesAndRestores) {
    main->show();
    EXPECT_TRUE(main->mainWindowShown());
    EXPECT_TRUE(list->isVisible());
    // The list window goes and comes back together with the main window, although its own setting
    // stays switched on.
    main->TIClick();
    EXPECT_FALSE(main->mainWindowShown());
    EXPECT_FALSE(list->isVisible());
    main->TIClick();
    EXPECT_TRUE(main->mainWindowShown());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(list->isVisible());
}

TEST_F(MainWindowCommandsTest, ListButtonTogglesTheWindowAndWritesAtOnce) {
    main->show();
    main->Img_ListClick();
    EXPECT_FALSE(list->isVisible());
    // A new IniFile reads what is on the disk at this moment, and the default of -1 tells a
    // missing key from a stored 0.
    EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Setting", "Show List", -1), 0);
    EXPECT_EQ(ui(*main).Img_List()->toolTip(), QString("显示播放列表"));
    main->Img_ListClick();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(platform::IniFile(paths.configFile).readInteger("Setting", "Show List", -1), 1);
    EXPECT_EQ(ui(*main).Img_List()->toolTip(), QString("关闭播放列表"));
}

TEST_F(MainWindowCommandsTest, SpectrumIsDrawnOnlyWhileTheWindowIsSeen) {
    player::TBandOut levels{};
    levels[0] = 10;
    main->DisplayFFTBand(levels);
    EXPECT_EQ(ui(*main).GaugePaintBox()->frame(), QImage()); // never shown: nothing drawn
    main->show();
    main->DisplayFFTBand(levels);
    EXPECT_EQ(ui(*main).GaugePaintBox()->frame(), main->spectrum()->Frame());
    EXPECT_NE(ui(*main).GaugePaintBox()->frame(), main->spectrum()->Background());
    main->hideToTray();
    // The level changes so that a drawing made by mistake would differ from the last frame and be
    // noticed.
    levels[0] = 20;
    const QImage before = ui(*main).GaugePaintBox()->frame();
    main->DisplayFFTBand(levels);
    EXPECT_EQ(ui(*main).GaugePaintBox()->frame(), before);
}

// The band timer follows what can be seen: hidden to the tray (or, without
// one, minimised) it rests; brought back by the tray click, or by the
// taskbar restoring the minimised window, the spectrum moves again.
TEST_F(MainWindowCommandsTest, TheBandsRunOnlyWhileTheSpectrumCanBeSeen) {
    // Six seconds keep the track playing through both waits below. If it ended early, the bands
    // would rest for that reason and not because the window is hidden.
    addTone("a.wav", 6);
    main->show();
    main->PlayEntry(0);
    const QTimer& bands = main->player()->BandTimer();
    ASSERT_TRUE(testing::waitUntil([&] { return bands.isActive(); }));
    main->hideToTray();
    EXPECT_FALSE(bands.isActive());
    if (ui(*main).TI()) {
        main->TIClick();
    } else {
        ASSERT_TRUE(main->isMinimized());
        main->setWindowState(Qt::WindowNoState); // what the taskbar does
    }
    EXPECT_TRUE(main->mainWindowShown());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(bands.isActive());
    // An active timer alone does not prove that anything is drawn, so the test also waits for a
    // frame that differs from this one.
    const QImage before = ui(*main).GaugePaintBox()->frame();
    ASSERT_TRUE(testing::waitUntil([&] { return ui(*main).GaugePaintBox()->frame() != before; }));
}

TEST_F(MainWindowCommandsTest, MenusCarryTheirItemsInOrder) {
    const QString sep = "-";
    // A separator between every two items, the added ones included.
    std::vector<QString> expectedMain{
        "打开文件", sep, "文件关联", sep, "插件设置", sep, "标签编码", sep, "回放增益", sep,
        "播放设置", sep, "停止播放", sep, "静音",     sep, "退出",     sep, "最小化"};
    // Without a tray icon the tray menu, which otherwise carries the about item, cannot be opened,
    // so the main menu gets that item at its end.
    if (!ui(*main).TI()) {
        expectedMain.push_back(sep);
        expectedMain.push_back("关于...");
    }
    EXPECT_EQ(captions(ui(*main).PM_Main()), expectedMain);
    EXPECT_EQ(captions(ui(*main).PM_Tray()),
              (std::vector<QString>{"停止", "暂停", "上一首", "下一首", "随机", sep, "播放设置",
                                    sep, "关于...", sep, "退出"}));
    EXPECT_EQ(
        captions(ui(*main).PM_List()),
        (std::vector<QString>{"播放", sep, "从列表中删除", sep, "从硬盘上删除", sep, "添加歌曲",
                              sep, "浏览文件", sep, "保存播放列表", "加载播放列表"}));
    EXPECT_EQ(captions(ui(*main).N11()),
              (std::vector<QString>{"单曲播放", "单曲循环", "顺序播放", "循环播放", "随机播放"}));
}

TEST_F(MainWindowCommandsTest, AboutOpensOnceAndCanOpenAgainAfterClosing) {
    main->openAbout();
    app::TFm_About* first = main->about();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(303, 124));
    EXPECT_EQ(first->Label1->text(), QString("Cadenzo V1.22"));
    // While the box is open, a second request has to give the same object and not build another.
    main->openAbout();
    EXPECT_EQ(main->about(), first);
    first->Label6Click();
    // The window may let go of the closed box only when the event loop runs, so the test waits for
    // the pointer to become null before it opens a new one.
    ASSERT_TRUE(testing::waitUntil([&] { return main->about() == nullptr; }));
    main->openAbout();
    EXPECT_NE(main->about(), nullptr);
}

} // namespace
} // namespace cadenzo::apptest
