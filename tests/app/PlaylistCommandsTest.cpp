// The playlist file commands of the main window: open, add, save, load,
// remove, delete to the trash, browse, and the file associations.

#include "app/PlaylistCommands.h"

#include "QtTestSupport.h"
#include "WindowTestSupport.h"
#include "app/FileAssociations.h"
#include "app/MainWindow.h"
#include "app/MediaPlayerService.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Shell.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"
#include "playlist/ListFileRows.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/resource.h>

namespace cadenzo::apptest {
namespace {

using player::TPlayerState;
using playlist::PlaylistEntry;

// Fixture for commands triggered through the main window's own actions. The dialogs are answered
// from a script and the shell calls are recorded, so a test queues its answers, triggers an
// action, and then reads the rows, the player state and the boxes shown. Nothing reaches a real
// dialog or the user's trash through the window.
class PlaylistCommandsTest : public WindowTest {
protected:
    // Makes a real WAV in the test's folder and hands back its full path, so the call can stand
    // where a path is wanted. Tests that expect the Playing state need such a file; the ones that
    // only look at rows get by with touch() or an invented path.
    std::string tone(const std::string& name, double seconds = 2) {
        writeToneWav(path(name), seconds);
        return path(name);
    }
    // The old selection is cleared first because the Select flag adds to what is there: select({0,
    // 1}) ends with exactly rows 0 and 1, and an empty list ends with none. The view's current row
    // is not moved by this.
    void select(std::initializer_list<int> rowsToSelect) {
        list->LV->clearSelection();
        for (int row : rowsToSelect) {
            list->LV->selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select |
                                                                        QItemSelectionModel::Rows);
        }
    }

    // Declared before scopedShell, which is built from it: members are destroyed in reverse order,
    // so the recorder outlives the object that refers to it.
    platform::RecordingShell shell;
    platform::ScopedShell scopedShell{shell};
};

// Starting from ten rows tells replacing from appending: three titles must be left, not thirteen.
// The titles also show the naming rule for files without their own title, the file name without
// its extension in capitals, so one.wav becomes ONE.
TEST_F(PlaylistCommandsTest, OpenReplacesTheListAndPlaysTheFirst) {
    rows(10);
    // The answer has to be queued before the trigger, since the dialog is shown and answered while
    // the action runs.
    dialogs.answerOpenFiles({tone("one.wav"), tone("two.wav"), tone("three.wav")});
    ui(*main).AT_Open()->trigger();
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    EXPECT_EQ(dialogs.dialogs()[0].filter, app::kAudioFilter);
    EXPECT_TRUE(dialogs.dialogs()[0].multiSelect);
    EXPECT_EQ(titles(), (std::vector<std::string>{"ONE", "TWO", "THREE"}));
    EXPECT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(main->player()->State(), TPlayerState::Playing);
}

TEST_F(PlaylistCommandsTest, CancelledOpenKeepsTheList) {
    rows(2);
    // No answer was queued, which the scripted dialogs treat as the user closing the file dialog.
    ui(*main).AT_Open()->trigger();
    EXPECT_EQ(model.count(), 2);
}

TEST_F(PlaylistCommandsTest, AddAppendsWhilePlaybackGoesOn) {
    // Three seconds of sound, so that the stream has not run out by the time the state is checked
    // after the add.
    model.append(PlaylistEntry{"LONG", "", tone("long.wav", 3)});
    main->PlayEntry(0);
    dialogs.answerOpenFiles({tone("x.wav"), tone("y.wav")});
    ui(*main).AT_Add()->trigger();
    EXPECT_EQ(titles(), (std::vector<std::string>{"LONG", "X", "Y"}));
    EXPECT_EQ(main->player()->State(), TPlayerState::Playing);
    // The Playing state alone would also hold if the add had started x.wav; the stream's path
    // shows that the first song was left running.
    EXPECT_EQ(main->player()->StreamPath(), path("long.wav"));
}

// Each row is stored as title, artist and path with a bar between them and CR LF at the end;
// rows() gives no artist, hence the two bars side by side. The typed .txt is exchanged for .lst,
// and the question about replacing has to look for that final name, not the typed one.
TEST_F(PlaylistCommandsTest, SaveWritesALstFileAndAsksBeforeReplacing) {
    rows(2);
    dialogs.answerSaveFile(path("mylist.txt"));
    ui(*main).N16()->trigger();
    EXPECT_EQ(readFile(path("mylist.lst")), "R0||" + path("r0") + "\r\nR1||" + path("r1") + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(path("mylist.txt")));

    // The list now has one row while the file holds two, so finding both lines again after the No
    // proves that the file was not rewritten.
    model.clear();
    rows(1);
    dialogs.answerSaveFile(path("mylist"));
    dialogs.answerBox(platform::DialogButton::No);
    ui(*main).N16()->trigger();
    // One box over both saves: the first save found no mylist.lst and so asked nothing.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "This folder already contains a file named\r[mylist.lst]\r"
                                       "Would you like to replace the existing file?");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Warning");
    EXPECT_EQ(dialogs.boxes()[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(readFile(path("mylist.lst")), "R0||" + path("r0") + "\r\nR1||" + path("r1") + "\r\n");
}

// A save the system refuses says so and leaves the file that was there: a
// folder that is not there, and a write cut short by the file size limit
// (which stops root too).
TEST_F(PlaylistCommandsTest, AFailedSaveSaysSoAndKeepsTheOldFile) {
    // Fifty rows come to far more than the 64 bytes allowed in the second case, so the write is
    // sure to break off partway.
    rows(50);
    writeFile(path("old.lst"), "OLD||/old.mp3\r\n");
    const struct {
        const char* name;
        rlim_t sizeLimit;
        // True where the target already exists, so that the question about replacing comes before
        // the error and needs its own answer.
        bool replaces;
    } cases[] = {{"no-folder/list.lst", RLIM_INFINITY, false}, {"old.lst", 64, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes pile up over both cases, so each case counts from the number shown before it.
        const size_t shown = dialogs.boxes().size();
        dialogs.answerSaveFile(path(c.name));
        if (c.replaces) {
            dialogs.answerBox(platform::DialogButton::Yes);
        }
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit is lowered. The hard limit keeps its value, because a process
        // without privileges could not raise it again afterwards.
        const rlimit limited{c.sizeLimit, before.rlim_max};
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write returns an error instead, and that error is what the save
        // has to report.
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limited);
        ui(*main).N16()->trigger();
        // The limit goes back before the signal's handling does, so no write can meet the low
        // limit while the signal is deadly again. Both are restored before the checks, whose
        // output may itself go to a file.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, previous);
        ASSERT_FALSE(dialogs.boxes().empty());
        const platform::ShownBox& box = dialogs.boxes().back();
        EXPECT_EQ(box.text, "Unable to write to " + path(c.name) + ".");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        // One box for the missing folder, the error; two for old.lst, the question and then the
        // error.
        EXPECT_EQ(dialogs.boxes().size(), shown + (c.replaces ? 2 : 1));
    }
    // The old content is whole although the user agreed to replace it: a save that breaks off must
    // not have touched the file under its final name. The missing folder must not have been
    // created either.
    EXPECT_EQ(readFile(path("old.lst")), "OLD||/old.mp3\r\n");
    EXPECT_FALSE(std::filesystem::exists(path("no-folder")));
}

TEST_F(PlaylistCommandsTest, SavedListLoadsBackEqualAndPlaysTheFirstRow) {
    // The bar separates the fields of a stored row and the artist opens with a quote mark, so this
    // row comes back equal only if saving and loading agree on how such characters are written.
    model.append(PlaylistEntry{"A|B", "\"quoted", tone("a.wav")});
    model.append(PlaylistEntry{"SECOND", "someone", tone("b.wav")});
    // A copy, taken because the model is cleared before the list is loaded back.
    const std::vector<PlaylistEntry> saved = model.entries();
    dialogs.answerSaveFile(path("round"));
    ui(*main).N16()->trigger();
    model.clear();
    dialogs.answerOpenFiles({path("round.lst")});
    ui(*main).N17()->trigger();
    EXPECT_EQ(model.entries().size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(model.entries()[i].Title, saved[i].Title);
        EXPECT_EQ(model.entries()[i].Artist, saved[i].Artist);
        EXPECT_EQ(model.entries()[i].Path, saved[i].Path);
    }
    EXPECT_EQ(main->player()->State(), TPlayerState::Playing);
    EXPECT_EQ(main->selection().CurrentIndex, 0);
}

TEST_F(PlaylistCommandsTest, ListFilesOfOtherPlayersBecomeTheirEntries) {
    tone("a.wav");
    tone("b.wav");
    // The first song has a title and an artist of its own and a name relative to the list's
    // folder. The two network addresses are to be skipped, and missing.mp3 has no title line, so
    // its title comes from the file name.
    writeFile(path("mix.m3u8"), "#EXTM3U\r\n#EXTINF:3,Song A\r\n#EXTART:Singer\r\na.wav\r\n"
                                "http://radio.example/live\r\nhttps://x.example/b.mp3\r\n"
                                "missing.mp3\r\n");
    // File2 stands before File1 on purpose: the entries must come out by number, b.wav as Bee and
    // then a.wav, which has no title and is called A. One path is absolute and the other relative
    // to the list.
    writeFile(path("two.pls"),
              "[playlist]\nFile2=" + path("a.wav") + "\nFile1=b.wav\nTitle1=Bee\n");
    // Two is the number of addresses in mix.m3u8, the http and the https one. They are reported
    // together in one box, not one box each.
    const std::string networkBox = playlist::SkippedAddressesText(2);
    // Counts boxes with exactly this text over the whole test, so the later check expects 2: one
    // from the open and one from the load.
    const auto boxesWith = [this](const std::string& text) {
        return std::count_if(dialogs.boxes().begin(), dialogs.boxes().end(),
                             [&text](const platform::ShownBox& box) { return box.text == text; });
    };

    // Opened beside an audio file: the list's entries, then the file's row.
    rows(2);
    dialogs.answerOpenFiles({path("mix.m3u8"), path("b.wav")});
    ui(*main).AT_Open()->trigger();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Song A", "MISSING", "B"}));
    EXPECT_EQ(model.entry(0).Artist, "Singer");
    EXPECT_EQ(model.entry(0).Path, path("a.wav"));
    EXPECT_EQ(model.entry(1).Path, path("missing.mp3")); // kept, as a stored row is
    EXPECT_EQ(boxesWith(networkBox), 1);
    // Playback starts with the first entry of the list file, at the path worked out from the
    // list's folder.
    EXPECT_EQ(main->player()->StreamPath(), path("a.wav"));

    // Added and dropped: appended in order, the PLS by its numbers.
    dialogs.answerOpenFiles({path("two.pls")});
    ui(*main).AT_Add()->trigger();
    // The drop enters through the command itself, as no action stands for it. It adds the same two
    // rows as the add before it, so the three rows grow to five and then seven.
    main->commands().AddDropped({path("two.pls")});
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Song A", "MISSING", "B", "Bee", "A", "Bee", "A"}));

    // Loaded: the list replaces the rows and its first entry plays.
    dialogs.answerOpenFiles({path("mix.m3u8")});
    ui(*main).N17()->trigger();
    EXPECT_EQ(dialogs.dialogs().back().filter, app::kLoadPlaylistFilter);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Song A", "MISSING"}));
    EXPECT_EQ(boxesWith(networkBox), 2);
    EXPECT_EQ(main->selection().CurrentIndex, 0);
    EXPECT_EQ(main->player()->State(), TPlayerState::Playing);
}

TEST_F(PlaylistCommandsTest, SavedM3u8NamesEveryRowForOtherPlayersAndLoadsBackEqual) {
    // The title has a comma, the character that ends the duration in an #EXTINF line. Only the
    // first comma of that line may be taken as the separator, or the title would come back cut.
    model.append(PlaylistEntry{"First, Song", "Singer", tone("a.wav")});
    model.append(PlaylistEntry{"NO ARTIST", "", tone("b c.wav")});
    const std::vector<PlaylistEntry> saved = model.entries();
    // The second filter entry makes it an M3U8, whatever extension was typed.
    dialogs.answerSaveFile(path("mix.txt"), 1);
    ui(*main).N16()->trigger();
    EXPECT_EQ(dialogs.dialogs().back().filter, app::kSavePlaylistFilter);
    EXPECT_FALSE(std::filesystem::exists(path("mix.lst")));
    // The M3U8 uses plain LF line ends, writes -1 for the duration, and leaves the #EXTART line
    // out for a row without an artist instead of writing an empty one.
    EXPECT_EQ(readFile(path("mix.m3u8")), "#EXTM3U\n#EXTINF:-1,First, Song\n#EXTART:Singer\n" +
                                              path("a.wav") + "\n#EXTINF:-1,NO ARTIST\n" +
                                              path("b c.wav") + "\n");
    // The first keeps the stored form.
    dialogs.answerSaveFile(path("mix"), 0);
    // The same rows saved under the first filter, index 0, go to mix.lst beside mix.m3u8; the
    // format follows the chosen filter, and the extension follows the format.
    ui(*main).N16()->trigger();
    EXPECT_EQ(readFile(path("mix.lst")),
              "First, Song|Singer|" + path("a.wav") + "\r\nNO ARTIST||" + path("b c.wav") + "\r\n");

    model.clear();
    dialogs.answerOpenFiles({path("mix.m3u8")});
    ui(*main).N17()->trigger();
    // Stops the test here if the count is wrong, because the loop below indexes the model by the
    // saved rows.
    ASSERT_EQ(model.count(), 2);
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(model.entries()[i].Title, saved[i].Title);
        EXPECT_EQ(model.entries()[i].Artist, saved[i].Artist);
        EXPECT_EQ(model.entries()[i].Path, saved[i].Path);
    }
}

// A name typed into the dialog need not exist. Loading it counts as loading an empty list: the
// three rows go, nothing plays and no error is expected.
TEST_F(PlaylistCommandsTest, LoadingATypedMissingNameEmptiesTheList) {
    rows(3);
    dialogs.answerOpenFiles({path("nothing-here.lst")});
    ui(*main).N17()->trigger();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(main->player()->State(), TPlayerState::Standby);
}

TEST_F(PlaylistCommandsTest, RemovingRowsKeepsCurrentIndexOnItsEntry) {
    // With rows 1 and 3 gone, current row 4 drops by one for each and ends at 2, still on R4. If
    // the current row itself is removed, the index steps to the row before it, 3 to 2, but not
    // below 0. An empty selection removes nothing, not even the current row.
    const struct {
        std::initializer_list<int> selected;
        int current;
        int currentAfter;
        std::vector<std::string> left;
    } cases[] = {
        {{1, 3}, 4, 2, {"R0", "R2", "R4"}},
        {{3}, 3, 2, {"R0", "R1", "R2", "R4"}},
        {{0}, 0, 0, {"R1", "R2", "R3", "R4"}},
        {{}, 2, 2, {"R0", "R1", "R2", "R3", "R4"}},
    };
    for (const auto& c : cases) {
        model.clear();
        rows(5);
        select(c.selected);
        // Set directly, without starting playback, so the rows need no playable files.
        main->selection().CurrentIndex = c.current;
        ui(*main).AT_Del()->trigger();
        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(main->selection().CurrentIndex, c.currentAfter);
    }
}

TEST_F(PlaylistCommandsTest, DeleteFromDiskAsksOnceThenTrashesOrDropsMissingFiles) {
    // Only this file exists. The second row names a path with nothing behind it, which is what
    // sends the two rows down different ways when both are deleted.
    touch(path("present.mp3"));
    model.append(PlaylistEntry{"SONG", "", path("present.mp3")});
    model.append(PlaylistEntry{"GONE", "", path("gone.mp3")});
    select({0});
    ui(*main).AT_Delete()->trigger(); // the box is closed: nothing happens
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // One selected row is asked about by its title; further down, two rows get a general question
    // without names.
    EXPECT_EQ(dialogs.boxes()[0].text, "你确定要从硬盘上删除 [SONG] ？");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Confirm");
    EXPECT_EQ(dialogs.boxes()[0].icon, platform::MessageIcon::Question);
    EXPECT_EQ(model.count(), 2);
    EXPECT_TRUE(shell.trashed.empty());

    select({0, 1});
    // The recorder notes the request even when it refuses it, so the trashed list shows what was
    // asked for, not what succeeded. A row leaves the playlist only when its file was accepted or
    // was missing already.
    shell.refuse = true;
    dialogs.answerBox(platform::DialogButton::Yes);
    ui(*main).AT_Delete()->trigger();
    EXPECT_EQ(dialogs.boxes().back().text, "你确定要从硬盘上删除这些文件吗？");
    // The missing file's row goes without the trash; the refused one stays.
    EXPECT_EQ(shell.trashed, std::vector<std::string>{path("present.mp3")});
    EXPECT_EQ(titles(), std::vector<std::string>{"SONG"});

    shell.refuse = false;
    select({0});
    dialogs.answerBox(platform::DialogButton::Yes);
    ui(*main).AT_Delete()->trigger();
    // The shell accepts this time, so the row that stayed after the refusal goes now.
    EXPECT_EQ(model.count(), 0);
}

// The files trashed are those of the rows the user was asked about,
// whatever a command run while the question is open, or between two files,
// does to the list.
TEST_F(PlaylistCommandsTest, DeleteFromDiskFollowsTheConfirmedRowsWhileTheListChanges) {
    // The two moments at which the list can change under the command: while the question is open,
    // and after the first file is trashed but before the second.
    enum When { WhileAsked, AfterTheFirstFile };
    // Puts in new rows for files that were not among the confirmed ones. None of them may be
    // trashed, even though the list has a row 1 again, where B used to be.
    const auto replaceByAAndC = [this](playlist::PlaylistModel& list) {
        list.clear();
        list.append(PlaylistEntry{"A", "", path("a.mp3")});
        list.append(PlaylistEntry{"C", "", path("c.mp3")});
    };
    // Rows 1 and 3, B and D, are confirmed, and deletion goes from the bottom up: d, then b. After
    // the first file D's row is already gone, so moveRow(3, 0) moves E there but moves D while the
    // question is open. In that last case D stands above B when deletion begins, which turns the
    // order into b, then d. A confirmed row that has left the list is not trashed at all.
    const struct {
        const char* meanwhile;
        When when;
        std::function<void(playlist::PlaylistModel&)> change;
        std::vector<std::string> trashed;
        std::vector<std::string> left;
    } cases[] = {
        {"row A removed",
         AfterTheFirstFile,
         [](auto& list) { list.removeRowsAt({0}); },
         {"d", "b"},
         {"C", "E"}},
        {"row B removed",
         AfterTheFirstFile,
         [](auto& list) { list.removeRowsAt({1}); },
         {"d"},
         {"A", "C", "E"}},
        {"row E dragged to the top",
         AfterTheFirstFile,
         [](auto& list) { list.moveRow(3, 0); },
         {"d", "b"},
         {"E", "A", "C"}},
        {"the list replaced by an open", AfterTheFirstFile, replaceByAAndC, {"d"}, {"A", "C"}},
        {"row A removed while asked",
         WhileAsked,
         [](auto& list) { list.removeRowsAt({0}); },
         {"d", "b"},
         {"C", "E"}},
        {"row D dragged to the top while asked",
         WhileAsked,
         [](auto& list) { list.moveRow(3, 0); },
         {"b", "d"},
         {"A", "C", "E"}},
        {"the list replaced while asked", WhileAsked, replaceByAAndC, {}, {"A", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        model.clear();
        shell.trashed.clear();
        // Files and rows are made afresh for each case, since a missing file would lose its row
        // without any call to the trash.
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            touch(path(std::string(name) + ".mp3"));
            model.append(PlaylistEntry{QString(name).toUpper().toStdString(), "",
                                       path(std::string(name) + ".mp3")});
        }
        select({1, 3});
        dialogs.answerBox(platform::DialogButton::Yes);
        if (c.when == WhileAsked) {
            // The change runs while the box is being shown, before its Yes takes effect.
            dialogs.onBox([&](const platform::ShownBox&) { c.change(model); });
        } else {
            // Takes away the callback of an earlier case, so that the list changes once and at the
            // intended moment.
            dialogs.onBox({});
            // Runs while messages are served after the first file (d.mp3).
            QTimer::singleShot(0, [&] { c.change(model); });
        }
        ui(*main).AT_Delete()->trigger();
        // The order counts as well as the set of files: the vectors are compared element by
        // element.
        std::vector<std::string> expected;
        for (const std::string& name : c.trashed) {
            expected.push_back(path(name + ".mp3"));
        }
        EXPECT_EQ(shell.trashed, expected);
        EXPECT_EQ(titles(), c.left);
    }
    // The last callback refers to variables of the loop that has ended, so it must not stay in the
    // dialogs.
    dialogs.onBox({});
}

// Uses the real desktop shell rather than the recorder. The trash lies under XDG_DATA_HOME, which
// is pointed into the test's folder so that the user's own trash stays untouched.
TEST_F(PlaylistCommandsTest, TrashOfTheDesktopTakesTheFileAway) {
    const std::string home = path("home");
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    touch(path("bin.mp3"));
    platform::DesktopShell desktop;
    EXPECT_TRUE(desktop.moveToTrash(path("bin.mp3")));
    EXPECT_FALSE(std::filesystem::exists(path("bin.mp3")));
    EXPECT_TRUE(std::filesystem::exists(home + "/data/Trash/files/bin.mp3"));
    // The environment belongs to the whole process, so the variable must not reach the tests that
    // follow.
    unsetenv("XDG_DATA_HOME");
}

TEST_F(PlaylistCommandsTest, BrowseOpensTheFolderOfTheCurrentOrFirstRow) {
    ui(*main).MI_Browse()->trigger(); // empty list: nothing
    EXPECT_TRUE(shell.openedUrls.empty());
    model.append(PlaylistEntry{"A", "", "/music/a b/x.mp3"});
    model.append(PlaylistEntry{"B", "", "/other/y.mp3"});
    // No row has been made current yet, so the first one is used.
    ui(*main).MI_Browse()->trigger();
    ASSERT_EQ(shell.openedUrls.size(), 1u);
    // The address is that of the folder, not of the song: it keeps the closing slash, and the
    // blank in the folder name is encoded as %20.
    EXPECT_EQ(shell.openedUrls[0], "file:///music/a%20b/");
    // Browse follows the view's current row, which is not the same as the CurrentIndex of the song
    // being played.
    list->LV->setCurrentIndex(model.index(1, 0));
    ui(*main).MI_Browse()->trigger();
    EXPECT_EQ(shell.openedUrls.back(), "file:///other/");
}

TEST_F(PlaylistCommandsTest, DroppedFilesBecomeRowsWithoutPlaying) {
    touch(path("d.ogg"));
    touch(path("e.txt"));
    // An ordinary file gets a row whatever its extension, e.txt included. The missing path and
    // /dev/null, which exists but is a device, are passed over without stopping the rest.
    main->commands().AddDropped({path("d.ogg"), path("e.txt"), path("missing.mp3"), "/dev/null"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"D", "E"}));
    EXPECT_EQ(main->player()->State(), TPlayerState::Standby);
}

// A file whose path holds a line break could not be written back to a
// playlist file: a drop skips it, a dialog's choice of it says why.
TEST_F(PlaylistCommandsTest, FilesWithLineBreaksInTheirPathsAreNotAdded) {
    // A line break is a legal character in a file name here, so such a file can really be made and
    // chosen.
    const std::string broken = tone("two\nlines.wav");
    const std::string fine = tone("fine.wav");
    // The two ways in for a drop, the command and the playlist window, must filter alike. The
    // orders differ, so a broken path neither first nor last may keep the good one out: FINE once
    // from each.
    main->commands().AddDropped({broken, fine});
    list->AddDroppedFiles({fine, broken});
    EXPECT_EQ(titles(), (std::vector<std::string>{"FINE", "FINE"}));
    EXPECT_TRUE(dialogs.boxes().empty());

    model.clear();
    // A carriage return alone counts as a line break too.
    const std::string alsoBroken = tone("cr\r.wav");
    dialogs.answerOpenFiles({broken, fine, alsoBroken});
    ui(*main).AT_Add()->trigger();
    EXPECT_EQ(titles(), std::vector<std::string>{"FINE"});
    // One box names all the refused files, each in brackets and in the order chosen, while the
    // good file is still added.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              "These files were not added: their paths hold a line break, which a playlist file "
              "cannot keep.\r[" +
                  broken + "]\r[" + alsoBroken + "]");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Warning");

    // An open of such files alone keeps the list as it was.
    dialogs.answerOpenFiles({broken});
    ui(*main).AT_Open()->trigger();
    EXPECT_EQ(titles(), std::vector<std::string>{"FINE"});
    // The second box is the one for this open. The list is replaced only if something is left to
    // put in it, so FINE stays and nothing starts to play.
    EXPECT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(main->player()->State(), TPlayerState::Standby);
}

// An extension is looked for in the last part of the path only: the dot in /a.d/ is part of a
// folder name and must not be cut at. IndexAfterRemoval takes the index and then the removed row:
// a row at or above the index lowers it by one, with 0 as the floor, and a row below leaves it, so
// (4, 1) gives 3 and (2, 3) gives 2.
TEST(PlaylistCommandHelpers, NamesAndIndices) {
    EXPECT_EQ(app::WithExtension("/a/mylist.txt", ".lst"), "/a/mylist.lst");
    EXPECT_EQ(app::WithExtension("/a/mylist", ".lst"), "/a/mylist.lst");
    EXPECT_EQ(app::WithExtension("/a.d/mylist", ".lst"), "/a.d/mylist.lst");
    EXPECT_EQ(app::FolderPart("/music/x.mp3"), "/music/");
    EXPECT_EQ(app::IndexAfterRemoval(4, 1), 3);
    EXPECT_EQ(app::IndexAfterRemoval(0, 0), 0);
    EXPECT_EQ(app::IndexAfterRemoval(2, 3), 2);
}

TEST(FileAssociations, EntryAndDefaultsNameTheProgramInItsFolder) {
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    const app::AssociationFolders folders{root + "/data/applications", root + "/data/mime/packages",
                                          root + "/config/mimeapps.list"};
    writeFile(root + "/config-placeholder", "");
    std::filesystem::create_directories(root + "/config");
    // A default for an unrelated type is there beforehand, to show that registration adds to the
    // user's file and does not write it anew.
    writeFile(folders.mimeappsList, "[Default Applications]\ntext/plain=editor.desktop\n");
    // The program folder holds a blank, so the Exec line has to quote the path to keep it one
    // word.
    app::RegisterFileTypes("/opt/My Player", folders);

    const std::string entry = readFile(folders.applications + "/cadenzo.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/My Player/cadenzo\" %f\n"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=audio/mpeg;audio/mp2;audio/ogg;audio/x-vorbis+ogg;"
                         "audio/x-wav;audio/x-ms-wma;audio/flac;audio/x-opus+ogg;audio/mp4;"
                         "audio/x-m4b;audio/x-mpegurl;audio/x-scpls;\n"),
              std::string::npos);
    const std::string defaults = readFile(folders.mimeappsList);
    EXPECT_NE(defaults.find("text/plain=editor.desktop"), std::string::npos);
    // The ten audio types become defaults. The two playlist types at the end of the MimeType line
    // above are left out here on purpose.
    for (const char* type :
         {"audio/mpeg", "audio/mp2", "audio/ogg", "audio/x-vorbis+ogg", "audio/x-wav",
          "audio/x-ms-wma", "audio/flac", "audio/x-opus+ogg", "audio/mp4", "audio/x-m4b"}) {
        EXPECT_NE(defaults.find(std::string(type) + "=cadenzo.desktop"), std::string::npos) << type;
    }
    // The glob ties *.mp1 files to a type through a MIME package of the program's own.
    EXPECT_NE(readFile(folders.mimePackages + "/cadenzo-mp1.xml").find("<glob pattern=\"*.mp1\"/>"),
              std::string::npos);
}

TEST(FileAssociations, AFileThatCannotBeWrittenIsNamed) {
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    // An ordinary file where a folder would be needed: nothing can be created beneath it, whatever
    // rights the process has, so the failure also comes when the tests run as root.
    writeFile(root + "/blocker", "");
    const app::AssociationFolders folders{root + "/apps", root + "/mime/packages",
                                          root + "/blocker/mimeapps.list"};
    try {
        app::RegisterFileTypes("/opt/cadenzo", folders);
        // Reached only if registration returns normally, which would mean that the failed write
        // went unreported.
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to set data for '" + root + "/blocker/mimeapps.list'");
    }
    // What was written before the failure stays.
    EXPECT_TRUE(std::filesystem::exists(root + "/apps/cadenzo.desktop"));
}

TEST(FileAssociations, AnInstalledCopyNamesItsInstalledEntryAndWritesOnlyTheDefaults) {
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    const app::AssociationFolders folders{root + "/data/applications", root + "/data/mime/packages",
                                          root + "/config/mimeapps.list"};
    // For an installed copy the program folder does not lead to an entry of its own: the defaults
    // name cadenzo.desktop, which the installation provides.
    app::RegisterFileTypes("/usr/lib/cadenzo", folders, app::DesktopEntrySource::Installed);

    // No second entry (it would hide the installed one) and no second glob.
    EXPECT_FALSE(std::filesystem::exists(root + "/data")) << "the user's data folder was written";
    const std::string defaults = readFile(folders.mimeappsList);
    // A search that may match at position 0 only, in other words a test of how the text starts.
    // The file did not exist before, so the group heading must have been written with it.
    EXPECT_EQ(defaults.rfind("[Default Applications]\n", 0), 0u) << defaults;
    // Walks the program's own table of types, so a type added there is checked here as well.
    for (const app::FileTypeAssociation& type : app::AudioFileTypes()) {
        for (const char* mime : type.mimeTypes) {
            EXPECT_NE(defaults.find(std::string(mime) + "=cadenzo.desktop"), std::string::npos)
                << mime;
        }
    }
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> DesktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The line is cut at its first equals sign, so a value with further ones, such as an Exec
        // path through a folder named a=b, stays whole.
        const size_t equals = line.find('=');
        // The group heading has no equals sign and drops out here. A line that has one cannot be
        // empty, which makes looking at its first character valid.
        if (equals != std::string::npos && line[0] != '#') {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

// What the install puts in share/ says what the command writes for a
// portable copy, so the desktop sees one program either way; only the way
// to start it and the icon differ.
TEST(FileAssociations, TheInstalledEntryAndMimePackageMatchWhatAPortableCopyWrites) {
    const std::string installedFolder = CADENZO_PACKAGING_DIR;
    auto installed = DesktopEntryKeys(readFile(installedFolder + "/cadenzo.desktop"));
    auto written = DesktopEntryKeys(app::DesktopEntryText("/opt/cadenzo"));
    // Two empty maps would compare equal, so an entry that could not be read has to end the test
    // here.
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed["Exec"], "cadenzo %f");
    EXPECT_EQ(installed["Icon"], "cadenzo");
    EXPECT_EQ(written["Exec"], "\"/opt/cadenzo/cadenzo\" %f");
    // Goes through pointers so that the erasing reaches the two maps themselves and not copies.
    // Exec and Icon were checked above; whatever remains must be the same key for key.
    for (auto* keys : {&installed, &written}) {
        keys->erase("Exec");
        keys->erase("Icon");
    }
    EXPECT_EQ(installed, written);
    EXPECT_EQ(readFile(installedFolder + "/cadenzo-mp1.xml"), app::Mp1MimePackageText());
}

// Other players' playlists are offered to the desktop, never claimed.
TEST(FileAssociations, PlaylistTypesAreListedButNotMadeDefaults) {
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    const app::AssociationFolders folders{root + "/applications", root + "/mime",
                                          root + "/mimeapps.list"};
    app::RegisterFileTypes("/opt/cadenzo", folders, app::DesktopEntrySource::WrittenForThisCopy);
    const std::string mimeTypes =
        DesktopEntryKeys(readFile(folders.applications + "/cadenzo.desktop"))["MimeType"];
    const std::string defaults = readFile(folders.mimeappsList);
    // Both types must stand in the entry's MimeType, each closed by its semicolon, and must not
    // occur anywhere in the defaults file.
    for (const char* mime : {"audio/x-mpegurl", "audio/x-scpls"}) {
        EXPECT_NE(mimeTypes.find(std::string(mime) + ";"), std::string::npos) << mime;
        EXPECT_EQ(defaults.find(mime), std::string::npos) << mime;
    }
    // Shows that defaults were written at all; otherwise an empty file would satisfy the two
    // absences above.
    EXPECT_NE(defaults.find("audio/mpeg=cadenzo.desktop"), std::string::npos);
}

// video/mpeg also names *.mpg, *.mpeg and *.vob: claiming it would send a
// user's videos to a player that refuses them. Only audio types are claimed,
// by the defaults, the desktop entry and the media keys' service alike, and
// a video/mpeg default an earlier registration left goes back to the
// desktop's choice; one the user gave another application stays.
TEST(FileAssociations, OnlyAudioTypesAreClaimed) {
    for (const app::FileTypeAssociation& type : app::AudioFileTypes()) {
        for (const char* mime : type.mimeTypes) {
            // Position 0 is the only place where this search may match, so the type has to begin
            // with audio/.
            EXPECT_EQ(std::string(mime).rfind("audio/", 0), 0u) << type.extension << " " << mime;
        }
    }
    EXPECT_EQ(DesktopEntryKeys(app::DesktopEntryText("/opt/cadenzo"))["MimeType"].find("video/"),
              std::string::npos);
    EXPECT_EQ(app::MediaPlayerService::SupportedMimeTypes().filter("video/"), QStringList());

    // The same type with two owners: the entry naming this program is taken out, the one naming
    // films.desktop is kept, and the text/plain line survives in both cases.
    const struct {
        const char* before;
        bool videoKept;
    } cases[] = {
        {"[Default Applications]\nvideo/mpeg=cadenzo.desktop\ntext/plain=editor.desktop\n", false},
        {"[Default Applications]\nvideo/mpeg=films.desktop\ntext/plain=editor.desktop\n", true},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        const std::string root = folder.path().toStdString();
        const app::AssociationFolders folders{root + "/apps", root + "/mime/packages",
                                              root + "/mimeapps.list"};
        writeFile(folders.mimeappsList, c.before);
        app::RegisterFileTypes("/opt/cadenzo", folders);
        const std::string defaults = readFile(folders.mimeappsList);
        EXPECT_EQ(defaults.find("video/mpeg=cadenzo.desktop"), std::string::npos) << defaults;
        // In the first case neither program may be left for video/mpeg, so the line is gone rather
        // than handed to another application.
        EXPECT_EQ(defaults.find("video/mpeg=films.desktop") != std::string::npos, c.videoKept)
            << defaults;
        EXPECT_NE(defaults.find("text/plain=editor.desktop"), std::string::npos) << defaults;
        EXPECT_NE(defaults.find("audio/mp2=cadenzo.desktop"), std::string::npos) << defaults;
    }
}

// The desktop reads the Exec line back through two layers of escapes; a
// program folder holding what either layer reserves must still name the
// program, and the file must still be its one argument. Each entry is
// checked by the format's validator and launched by GLib's reader.
TEST(FileAssociations, TheExecLineNamesAnyProgramFolderExactly) {
    // Both tools are required. Without them the test fails with the name of the package to install
    // instead of passing unchecked.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    const QString gio = QStandardPaths::findExecutable("gio");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is missing";
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is missing";
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    // The song's own name holds blanks and a %f, so it also shows that the argument put in for the
    // field code is neither split nor expanded again.
    const std::string song = root + "/a song %f.mp3";
    touch(song);
    // The names cover percent signs alone and before code letters, backslashes inside and at the
    // end, quotes, backticks, dollar signs, control characters and an equals sign, and the last
    // one mixes most of them.
    for (const std::string name : {"My Player", "100%", "100%f", "%%u", "back\\slash", "trailing\\",
                                   "quote\"d", "back`tick`", "dollar$HOME", "${PATH}", "tab\there",
                                   "new\nline", "a=b %s", "all %f $x `y` \\z \"w\" 'v'"}) {
        SCOPED_TRACE(name);
        const std::string program = root + "/" + name;
        std::filesystem::create_directories(program);
        const std::string record = root + "/record";
        // The record of the round before has to go, or the wait below would end at once on old
        // content.
        std::filesystem::remove(record);
        // The stand-in program records what it was started as and with, each
        // argument ended by a NUL.
        writeFile(program + "/cadenzo", "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + record +
                                            ".part'\n"
                                            "mv '" +
                                            record + ".part' '" + record + "'\n");
        // The launcher can start the script only if it is marked executable.
        std::filesystem::permissions(program + "/cadenzo", std::filesystem::perms::owner_all);
        const std::string entry = root + "/cadenzo.desktop";
        writeFile(entry, app::DesktopEntryText(program));

        QProcess validate;
        validate.start(validator, {QString::fromStdString(entry)});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();

        QProcess launch;
        launch.start(gio, {"launch", QString::fromStdString(entry), QString::fromStdString(song)});
        ASSERT_TRUE(launch.waitForFinished(30000));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
        // The launcher may be done before the program it started has written anything, so the
        // record is waited for rather than read straight away.
        ASSERT_TRUE(cadenzo::testing::waitUntil([&] { return std::filesystem::exists(record); }))
            << "the program was not started; Exec=" << DesktopEntryKeys(readFile(entry))["Exec"];
        using namespace std::string_literals;
        // The s suffix builds strings that keep the NUL characters; from a plain literal the text
        // would end at the first one. The record must be the program's path, a NUL, the song's
        // path and a NUL: one argument, with nothing split, added or changed.
        EXPECT_EQ(readFile(record), program + "/cadenzo\0"s + song + "\0"s)
            << "Exec=" << DesktopEntryKeys(readFile(entry))["Exec"];
    }
}

} // namespace
} // namespace cadenzo::apptest
