// Presses on the windows' controls with real press, move and release events
// delivered through the window as the windowing system delivers them: a
// clickable label or a button keeps its press to itself, so the window does
// not move under a click and a later drag is not disturbed; plain text and
// the background still drag the window. Then the wheel, the list button's
// hint and the playlist menu's "播放".

// Mouse events go in through the platform's window, which picks the widget
// under the pointer, grabs it for the press and propagates what it ignores.
#define QTEST_QPA_MOUSE_HANDLING

#include "QtTestSupport.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "player/AudioPlayer.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

// A move that stays within every control pressed here.
const QPoint kSmallMove(2, 1);
// Far enough to drag a window, and out of the control pressed.
constexpr int kFarMove = 30;

class WindowClicksTest : public WindowTest {
protected:
    std::string settings() const override {
        return "[Setting]\r\nPlayMode=2\r\nShow List=1\r\n[Volume]\r\nMedia Player=50\r\n";
    }
    void SetUp() override {
        WindowTest::SetUp();
        main->move(200, 150);
        main->show();
        list->move(app::DockedListPlace(main->geometry()));
        ASSERT_TRUE(list->isVisible());
    }

    // Presses the left button at `at` in `widget`, moves the pointer by `by`
    // on the screen in two steps and releases it there. Each point is where
    // that spot of the screen lies in the widget now: a window that follows
    // the pointer carries the widget along.
    static void pressMoveRelease(QWidget* widget, QPoint at, QPoint by) {
        const QPoint start = widget->mapToGlobal(at);
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseMove(widget, widget->mapFromGlobal(start + by / 2));
        QTest::mouseMove(widget, widget->mapFromGlobal(start + by));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->mapFromGlobal(start + by));
    }
    // The label's text as a test name.
    static std::string named(QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            return label->text().toStdString();
        }
        return "an image button";
    }
    // The clickable label of `window` that reads `text`.
    static platform::ClickLabel* labelOf(QWidget* window, const QString& text) {
        for (platform::ClickLabel* label : window->findChildren<platform::ClickLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        return nullptr;
    }
    int storedVolume() {
        return platform::IniFile(paths.configFile).readInteger("Volume", "Media Player", -1);
    }
    void wheel(QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        const QPointF at(60, 30);
        QWheelEvent event(at, main->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(main.get(), &event);
    }
};

struct ControlCase {
    std::function<QWidget*()> control;
    // Pulled this far up or down by the far move, out of the control.
    int away;
    std::function<bool()> clicked;
    std::function<void()> undo; // back to the state before the click
};

TEST_F(WindowClicksTest, APressOnAControlNeverDragsItsWindowAndClicksWhenReleasedInside) {
    platform::RecordingShell shell;
    platform::ScopedShell scopedShell(shell);
    rows(3);
    main->openAbout();
    QPointer<app::TFm_About> about = main->about();
    ASSERT_NE(about, nullptr);
    about->move(300, 400);
    const ControlCase cases[] = {
        {[&] { return ui(*main).Label2(); }, -kFarMove,
         [&] { return main->player()->Volume() == 0; }, [&] { main->toggleMute(); }},
        {[&] { return ui(*main).Label5(); }, -kFarMove,
         [&] { return ui(*main).PB()->value() == 60; }, [&] { main->setVolumeLevel(50); }},
        {[&] { return ui(*main).Label6(); }, -kFarMove,
         [&] { return ui(*main).PB()->value() == 40; }, [&] { main->setVolumeLevel(50); }},
        {[&] { return ui(*main).Img_List(); }, -kFarMove, [&] { return !list->isVisible(); },
         [&] { main->Img_ListClick(); }},
        {[&] { return ui(*main).LB_Minimize(); }, kFarMove,
         [&] { return !main->mainWindowShown(); }, [&] { main->restoreFromTray(); }},
        {[&] { return labelOf(list.get(), "x"); }, kFarMove, [&] { return !list->isVisible(); },
         [&] { list->show(); }},
        {[&] { return labelOf(list.get(), "CLEAR"); }, -kFarMove,
         [&] { return model.count() == 0; }, [&] { rows(3); }},
        {[&] { return labelOf(about, "cadenzo@example.org"); }, -kFarMove,
         [&] { return !shell.openedUrls.empty(); }, [&] { shell.openedUrls.clear(); }},
        {[&] { return labelOf(about, "x"); }, kFarMove, [&] { return about.isNull(); }, [] {}},
        {[&] { return ui(*main).LB_Close(); }, kFarMove, [&] { return main->player() == nullptr; },
         [] {}},
    };
    for (const ControlCase& c : cases) {
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr);
        const std::string name = named(control);
        // A click on "x" may delete its window at once.
        const QPointer<QWidget> window = control->window();
        const QPoint windowAt = window->pos();
        const auto windowNow = [&] { return window ? window->pos() : windowAt; };
        const QPoint listAt = list->pos();
        const QPoint centre = control->rect().center();

        pressMoveRelease(control, centre, QPoint(0, c.away));
        EXPECT_EQ(windowNow(), windowAt) << name << ": moved by the drag";
        EXPECT_EQ(list->pos(), listAt) << name;
        EXPECT_FALSE(c.clicked()) << name << ": released outside, yet clicked";

        pressMoveRelease(control, centre, kSmallMove);
        EXPECT_EQ(windowNow(), windowAt) << name << ": moved by the small move";
        EXPECT_EQ(list->pos(), listAt) << name;
        ASSERT_TRUE(testing::waitUntil(c.clicked)) << name << ": released inside, not clicked";
        c.undo();
    }
}

TEST_F(WindowClicksTest, TheBackgroundAndPlainTextDragTheWindowAndTheDockedListAlone) {
    const QPoint by(-kFarMove, -kFarMove);
    QWidget* const grips[] = {main.get(), ui(*main).Lb_Length()};
    for (QWidget* grip : grips) {
        const QPoint mainAt = main->pos();
        const QPoint listAt = list->pos();
        // A spot of bare background, or the text itself.
        const QPoint at = grip == main.get() ? QPoint(135, 55) : QPoint(10, 5);
        pressMoveRelease(grip, at, by);
        EXPECT_EQ(main->pos(), mainAt + by) << grip->objectName().toStdString();
        EXPECT_EQ(list->pos(), listAt + by) << "the docked playlist follows";
    }

    // A click on a label in between leaves no drag behind: a far-away
    // playlist window stays where it is during the next drag.
    pressMoveRelease(ui(*main).Label2(), ui(*main).Label2()->rect().center(), kSmallMove);
    list->move(main->x() + 300, main->y() + 300);
    const QPoint farAway = list->pos();
    const QPoint mainAt = main->pos();
    pressMoveRelease(main.get(), QPoint(135, 55), QPoint(5, 5));
    EXPECT_EQ(main->pos(), mainAt + QPoint(5, 5));
    EXPECT_EQ(list->pos(), farAway);
}

TEST_F(WindowClicksTest, OnlyAVerticalWheelTurnChangesTheVolume) {
    main->handleMouseWheel(120); // 52, stored
    ASSERT_EQ(storedVolume(), 52);
    platform::IniFile(paths.configFile).writeInteger("Volume", "Media Player", 7);
    // Sideways, and a touchpad's end of scroll: no turn at all.
    wheel(QPoint(120, 0));
    wheel(QPoint(-120, 0));
    wheel(QPoint(0, 0), Qt::ScrollEnd);
    EXPECT_EQ(ui(*main).PB()->value(), 52);
    EXPECT_EQ(main->player()->Volume(), 52);
    EXPECT_EQ(storedVolume(), 7) << "Config.Ini written without a turn";
    const struct {
        QPoint angle;
        int volume;
    } turns[] = {{{0, -120}, 50}, {{0, -1}, 48}, {{30, 240}, 50}};
    for (const auto& turn : turns) {
        wheel(turn.angle);
        EXPECT_EQ(ui(*main).PB()->value(), turn.volume) << turn.angle.y();
        EXPECT_EQ(storedVolume(), turn.volume) << turn.angle.y();
    }
}

TEST_F(WindowClicksTest, TheListButtonsHintIsSetWhenTheMouseEnters) {
    QTest::mouseMove(main.get(), QPoint(60, 30));
    list->Label1Click(); // the playlist's own "x"
    ASSERT_FALSE(list->isVisible());
    QTest::mouseMove(ui(*main).Img_List(), ui(*main).Img_List()->rect().center());
    EXPECT_EQ(ui(*main).Img_List()->toolTip(), QString("显示播放列表"));
    QTest::mouseMove(main.get(), QPoint(60, 30));
    list->show();
    QTest::mouseMove(ui(*main).Img_List(), ui(*main).Img_List()->rect().center());
    EXPECT_EQ(ui(*main).Img_List()->toolTip(), QString("关闭播放列表"));
}

TEST_F(WindowClicksTest, PlayInTheListMenuPlaysTheFirstSelectedRowNotTheFocusRow) {
    rows(1);
    for (const char* name : {"a", "b", "c"}) {
        writeToneWav(path(std::string(name) + ".wav"), 2);
        model.append(playlist::PlaylistEntry{name, "", path(std::string(name) + ".wav")});
    }
    // Rows 1, 2 and 3 selected, then a Ctrl-click takes row 1 out of the
    // selection and leaves the focus on it.
    QWidget* rowsArea = list->LV->viewport();
    const auto rowAt = [&](int row) { return list->LV->visualRect(model.index(row, 0)).center(); };
    QTest::mouseClick(rowsArea, Qt::LeftButton, {}, rowAt(1));
    QTest::mouseClick(rowsArea, Qt::LeftButton, Qt::ControlModifier, rowAt(2));
    QTest::mouseClick(rowsArea, Qt::LeftButton, Qt::ControlModifier, rowAt(3));
    QTest::mouseClick(rowsArea, Qt::LeftButton, Qt::ControlModifier, rowAt(1));
    ASSERT_EQ(list->SelectedRows(), (std::vector<int>{2, 3}));
    ASSERT_EQ(list->ItemIndex(), 1);
    ui(*main).MI_Play()->trigger();
    EXPECT_EQ(main->selection().CurrentIndex, 2);
    EXPECT_EQ(main->player()->State(), player::TPlayerState::Playing);

    list->LV->selectionModel()->clearSelection();
    main->selection().CurrentIndex = 0;
    ui(*main).MI_Play()->trigger(); // nothing selected: nothing plays
    EXPECT_EQ(main->selection().CurrentIndex, 0);
}

} // namespace
} // namespace cadenzo::apptest
