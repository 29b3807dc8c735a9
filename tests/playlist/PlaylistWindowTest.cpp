// The playlist window headless beside a real main window with a player that
// only pretends: playing, moving and clearing rows with CurrentIndex
// following, the folder scan, drops, keys and the snap of the window to the
// top of the work area.

#include "playlist/PlaylistWindow.h"

#include "QtTestSupport.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "platform/ScriptedDialogs.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace cadenzo::apptest {
namespace {

using playlist::PlaylistEntry;

// Puts rows into the shared model, calls the list window's handlers or sends it keys, and reads
// back the model's titles, the main window's CurrentIndex and the fake player's state. The
// windows, the model, the scripted dialogs and the helpers come from the base fixture; rows(n)
// appends rows titled R0 up to n-1.
class PlaylistWindowTest : public FakePlayerWindowTest {};

// One drag in a list of five: row from is dropped on row to while CurrentIndex is current.
// currentAfter is where the entry that was current must then be found.
struct MoveCase {
    int from;
    int to;
    int current;
    std::vector<std::string> order;
    int currentAfter;
};

TEST_F(PlaylistWindowTest, DraggingARowMovesItAndCurrentIndexFollows) {
    const MoveCase cases[] = {
        {0, 3, 0, {"R1", "R2", "R0", "R3", "R4"}, 2}, {3, 0, 0, {"R3", "R0", "R1", "R2", "R4"}, 1},
        {0, 4, 2, {"R1", "R2", "R3", "R0", "R4"}, 1}, // below the last row: before the last
        {3, 1, 1, {"R0", "R3", "R1", "R2", "R4"}, 2}, {0, 3, 1, {"R1", "R2", "R0", "R3", "R4"}, 0},
        {2, 2, 2, {"R0", "R1", "R2", "R3", "R4"}, 2},
    };
    for (const MoveCase& c : cases) {
        // The cases share one model, so each starts from fresh rows, with CurrentIndex set only
        // after the refill.
        model.clear();
        rows(5);
        main->selection().CurrentIndex = c.current;
        // Dropping 0 onto 3 takes R0 out, shifts R1 and R2 up and inserts R0 before R3, at index
        // 2; a current index of 1 becomes 0.
        list->LVDragDrop(c.from, c.to);
        EXPECT_EQ(titles(), c.order) << c.from << " onto " << c.to;
        EXPECT_EQ(main->selection().CurrentIndex, c.currentAfter) << c.from << " onto " << c.to;
    }
}

TEST_F(PlaylistWindowTest, DropBelowEveryRowTargetsTheLastRow) {
    rows(5);
    list->show();
    // This point lies under the last row only while five rows are shorter than the viewport.
    const int below = list->LV->viewport()->height() - 2;
    EXPECT_EQ(list->LV->dropTarget(QPoint(10, below)), 4);
    EXPECT_EQ(list->LV->dropTarget(list->LV->visualRect(model.index(1, 0)).center()), 1);
}

TEST_F(PlaylistWindowTest, ClearEmptiesTheListWhilePlaybackGoesOn) {
    playable("long.wav");
    model.append(PlaylistEntry{"LONG", "", path("long.wav")});
    rows(3);
    main->PlayEntry(0);
    ASSERT_EQ(fake->State(), player::TPlayerState::Playing);
    // Moved off the playing row, so that the reset to 0 shows and cannot be mistaken for the old
    // value.
    main->selection().CurrentIndex = 2;
    list->Label2Click();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(fake->State(), player::TPlayerState::Playing);
}

TEST_F(PlaylistWindowTest, FolderScanAddsOnlyVisibleLowerCaseAudioFiles) {
    const std::string scanned = path("music");
    std::filesystem::create_directories(scanned + "/sub");
    for (const char* name : {"song.mp3", "SONG.MP3", ".hidden.mp3", "a.ogg", "b.WAV", "c.txt",
                             "d.wma", "sub/inner.mp3"}) {
        touch(scanned + "/" + name);
    }
    // The pipe's name would match, but it is not a regular file, and opening a pipe to read can
    // block until a writer comes.
    ASSERT_EQ(::mkfifo((scanned + "/pipe.mp3").c_str(), 0600), 0);
    dialogs.answerChooseFolder(scanned);
    list->Img_AddClick();
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    EXPECT_EQ(dialogs.dialogs()[0].caption, "请选择歌曲所在的文件夹");
    std::vector<std::string> added = titles();
    // A folder lists its files in no fixed order. SONG appearing once also shows that SONG.MP3 was
    // left out, since its title would be the same.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"A", "D", "SONG"}));
    EXPECT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(fake->State(), player::TPlayerState::Standby); // nothing played
}

TEST_F(PlaylistWindowTest, CancelledFolderDialogAddsNothing) {
    list->Img_AddClick();
    EXPECT_EQ(model.count(), 0);
}

TEST_F(PlaylistWindowTest, DroppedFilesBecomeRowsAndSpecialFilesAreRefused) {
    touch(path("x.mp3"));
    touch(path("y.flac"));
    ASSERT_EQ(::mkfifo(path("fifo.mp3").c_str(), 0600), 0);
    list->AddDroppedFiles({path("x.mp3"), path("fifo.mp3"), path("y.flac"), "/dev/zero"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"X", "Y"}));
}

TEST_F(PlaylistWindowTest, KeysDeleteAndSelectAll) {
    rows(4);
    list->show();
    QSignalSpy deletes(list.get(), &playlist::TFm_List::deleteRequested);
    // Goes first, while nothing is selected, so a wrong match on the extra Shift would show.
    QTest::keyClick(list->LV, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(list->LV->selectionModel()->selectedRows().size(), 0);
    QTest::keyClick(list->LV, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->LV->selectionModel()->selectedRows().size(), 4);
    QTest::keyClick(list->LV, Qt::Key_Delete);
    EXPECT_EQ(deletes.count(), 1);
}

TEST_F(PlaylistWindowTest, DoubleClickPlaysTheSelectedRow) {
    playable("tone.wav");
    rows(2);
    model.append(PlaylistEntry{"TONE", "", path("tone.wav")});
    list->LV->selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    // The handler is given no row, so it has to find row 2 from the view.
    list->LVDblClick();
    EXPECT_EQ(main->selection().CurrentIndex, 2);
    EXPECT_EQ(fake->State(), player::TPlayerState::Playing);
    EXPECT_EQ(model.entry(2).ImageIndex, 1);
}

TEST_F(PlaylistWindowTest, SnapsToTheWorkAreaTopWithinNinePixelsNotTen) {
    list->setSnapTop(0);
    for (const auto& [top, snapped] : {std::pair{9, true}, std::pair{10, false}}) {
        list->move(100, 200);
        list->BarMouseDown(QPoint(50, 10));
        // The pointer moves up by 200 - top: for 9 that is 191 pixels, which puts the window at 9
        // and snaps it to 0; for 10 it stays at 10.
        list->BarMouseMove(QPoint(50, 10 - (200 - top)));
        EXPECT_EQ(list->y(), snapped ? 0 : top) << top;
        EXPECT_EQ(list->x(), 100);
    }
}

TEST_F(PlaylistWindowTest, ShownUnderTheMainWindowWithItsCloseHiding) {
    main->move(300, 100);
    list->show();
    // Left edges line up, and the list's top is 92 pixels below the main window's: 100 + 92 = 192.
    EXPECT_EQ(list->pos(), QPoint(300, 192));
    EXPECT_EQ(list->size(), QSize(255, 375));
    list->Label1Click();
    EXPECT_FALSE(list->isVisible());
}

} // namespace
} // namespace cadenzo::apptest
