// The playlist file commands of the main window: open, add, save, load,
// remove, delete to the trash, browse, and the file associations.

#include "WindowTestSupport.h"
#include "QtTestSupport.h"
#include "app/FileAssociations.h"
#include "app/MainWindow.h"
#include "app/PlaylistCommands.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Shell.h"
#include "player/AudioPlayer.h"
#include "player/EngineLibrary.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace cadenzo::apptest {
namespace {

using playlist::PlaylistEntry;
using player::TPlayerState;

class PlaylistCommandsTest : public WindowTest {
protected:
    std::string tone(const std::string& name, double seconds = 2) {
        writeToneWav(path(name), seconds);
        return path(name);
    }
    void select(std::initializer_list<int> rowsToSelect) {
        list->LV->clearSelection();
        for (int row : rowsToSelect) {
            list->LV->selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select |
                                                                       QItemSelectionModel::Rows);
        }
    }

    platform::RecordingShell shell;
    platform::ScopedShell scopedShell{shell};
};

TEST_F(PlaylistCommandsTest, OpenReplacesTheListAndPlaysTheFirst) {
    rows(10);
    dialogs.answerOpenFiles({tone("one.wav"), tone("two.wav"), tone("three.wav")});
    main->AT_Open->trigger();
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    EXPECT_EQ(dialogs.dialogs()[0].filter, app::kAudioFilter);
    EXPECT_TRUE(dialogs.dialogs()[0].multiSelect);
    EXPECT_EQ(titles(), (std::vector<std::string>{"ONE", "TWO", "THREE"}));
    EXPECT_EQ(main->Selection().CurrentIndex, 0);
    EXPECT_EQ(main->Player()->State(), TPlayerState::Playing);
}

TEST_F(PlaylistCommandsTest, CancelledOpenKeepsTheList) {
    rows(2);
    main->AT_Open->trigger();
    EXPECT_EQ(model.count(), 2);
}

TEST_F(PlaylistCommandsTest, AddAppendsWhilePlaybackGoesOn) {
    model.append(PlaylistEntry{"LONG", "", tone("long.wav", 3)});
    main->PlayEntry(0);
    dialogs.answerOpenFiles({tone("x.wav"), tone("y.wav")});
    main->AT_Add->trigger();
    EXPECT_EQ(titles(), (std::vector<std::string>{"LONG", "X", "Y"}));
    EXPECT_EQ(main->Player()->State(), TPlayerState::Playing);
    EXPECT_EQ(main->Player()->StreamPath(), path("long.wav"));
}

TEST_F(PlaylistCommandsTest, SaveWritesALstFileAndAsksBeforeReplacing) {
    rows(2);
    dialogs.answerSaveFile(path("mylist.txt"));
    main->N16->trigger();
    EXPECT_EQ(readText(path("mylist.lst")),
              "R0||" + path("r0") + "\r\nR1||" + path("r1") + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(path("mylist.txt")));

    model.clear();
    rows(1);
    dialogs.answerSaveFile(path("mylist"));
    dialogs.answerBox(platform::DialogButton::No);
    main->N16->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "This folder already contains a file named\r[mylist.lst]\r"
                                       "Would you like to replace the existing file?");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Warning");
    EXPECT_EQ(dialogs.boxes()[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(readText(path("mylist.lst")),
              "R0||" + path("r0") + "\r\nR1||" + path("r1") + "\r\n");
}

TEST_F(PlaylistCommandsTest, SavedListLoadsBackEqualAndPlaysTheFirstRow) {
    model.append(PlaylistEntry{"A|B", "\"quoted", tone("a.wav")});
    model.append(PlaylistEntry{"SECOND", "someone", tone("b.wav")});
    const std::vector<PlaylistEntry> saved = model.entries();
    dialogs.answerSaveFile(path("round"));
    main->N16->trigger();
    model.clear();
    dialogs.answerOpenFiles({path("round.lst")});
    main->N17->trigger();
    EXPECT_EQ(model.entries().size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(model.entries()[i].Title, saved[i].Title);
        EXPECT_EQ(model.entries()[i].Artist, saved[i].Artist);
        EXPECT_EQ(model.entries()[i].Path, saved[i].Path);
    }
    EXPECT_EQ(main->Player()->State(), TPlayerState::Playing);
    EXPECT_EQ(main->Selection().CurrentIndex, 0);
}

TEST_F(PlaylistCommandsTest, LoadingATypedMissingNameEmptiesTheList) {
    rows(3);
    dialogs.answerOpenFiles({path("nothing-here.lst")});
    main->N17->trigger();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(main->Player()->State(), TPlayerState::Standby);
}

TEST_F(PlaylistCommandsTest, RemovingRowsKeepsCurrentIndexOnItsEntry) {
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
        main->Selection().CurrentIndex = c.current;
        main->AT_Del->trigger();
        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(main->Selection().CurrentIndex, c.currentAfter);
    }
}

TEST_F(PlaylistCommandsTest, DeleteFromDiskAsksOnceThenTrashesOrDropsMissingFiles) {
    touch(path("present.mp3"));
    model.append(PlaylistEntry{"SONG", "", path("present.mp3")});
    model.append(PlaylistEntry{"GONE", "", path("gone.mp3")});
    select({0});
    main->AT_Delete->trigger(); // the box is closed: nothing happens
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "你确定要从硬盘上删除 [SONG] ？");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Confirm");
    EXPECT_EQ(dialogs.boxes()[0].icon, platform::MessageIcon::Question);
    EXPECT_EQ(model.count(), 2);
    EXPECT_TRUE(shell.trashed.empty());

    select({0, 1});
    shell.refuse = true;
    dialogs.answerBox(platform::DialogButton::Yes);
    main->AT_Delete->trigger();
    EXPECT_EQ(dialogs.boxes().back().text, "你确定要从硬盘上删除这些文件吗？");
    // The missing file's row goes without the trash; the refused one stays.
    EXPECT_EQ(shell.trashed, std::vector<std::string>{path("present.mp3")});
    EXPECT_EQ(titles(), std::vector<std::string>{"SONG"});

    shell.refuse = false;
    select({0});
    dialogs.answerBox(platform::DialogButton::Yes);
    main->AT_Delete->trigger();
    EXPECT_EQ(model.count(), 0);
}

TEST_F(PlaylistCommandsTest, TrashOfTheDesktopTakesTheFileAway) {
    const std::string home = path("home");
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    touch(path("bin.mp3"));
    platform::DesktopShell desktop;
    EXPECT_TRUE(desktop.moveToTrash(path("bin.mp3")));
    EXPECT_FALSE(std::filesystem::exists(path("bin.mp3")));
    EXPECT_TRUE(std::filesystem::exists(home + "/data/Trash/files/bin.mp3"));
    unsetenv("XDG_DATA_HOME");
}

TEST_F(PlaylistCommandsTest, BrowseOpensTheFolderOfTheCurrentOrFirstRow) {
    main->MI_Browse->trigger(); // empty list: nothing
    EXPECT_TRUE(shell.openedUrls.empty());
    model.append(PlaylistEntry{"A", "", "/music/a b/x.mp3"});
    model.append(PlaylistEntry{"B", "", "/other/y.mp3"});
    main->MI_Browse->trigger();
    ASSERT_EQ(shell.openedUrls.size(), 1u);
    EXPECT_EQ(shell.openedUrls[0], "file:///music/a%20b/");
    list->LV->setCurrentIndex(model.index(1, 0));
    main->MI_Browse->trigger();
    EXPECT_EQ(shell.openedUrls.back(), "file:///other/");
}

TEST_F(PlaylistCommandsTest, DroppedFilesBecomeRowsWithoutPlaying) {
    touch(path("d.ogg"));
    touch(path("e.txt"));
    main->Commands().AddDropped({path("d.ogg"), path("e.txt"), path("missing.mp3"), "/dev/null"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"D", "E"}));
    EXPECT_EQ(main->Player()->State(), TPlayerState::Standby);
}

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
    writeText(root + "/config-placeholder", "");
    std::filesystem::create_directories(root + "/config");
    writeText(folders.mimeappsList, "[Default Applications]\ntext/plain=editor.desktop\n");
    app::RegisterFileTypes("/opt/My Player", folders);

    const std::string entry = readText(folders.applications + "/cadenzo.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/My Player/cadenzo\" %f\n"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=audio/mpeg;audio/mp2;video/mpeg;audio/ogg;audio/x-vorbis+ogg;"
                         "audio/x-wav;audio/x-ms-wma;\n"),
              std::string::npos);
    const std::string defaults = readText(folders.mimeappsList);
    EXPECT_NE(defaults.find("text/plain=editor.desktop"), std::string::npos);
    for (const char* type : {"audio/mpeg", "audio/mp2", "video/mpeg", "audio/ogg",
                             "audio/x-vorbis+ogg", "audio/x-wav", "audio/x-ms-wma"}) {
        EXPECT_NE(defaults.find(std::string(type) + "=cadenzo.desktop"), std::string::npos) << type;
    }
    EXPECT_NE(readText(folders.mimePackages + "/cadenzo-mp1.xml").find("<glob pattern=\"*.mp1\"/>"),
              std::string::npos);
}

TEST(FileAssociations, AFileThatCannotBeWrittenIsNamed) {
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    writeText(root + "/blocker", "");
    const app::AssociationFolders folders{root + "/apps", root + "/mime/packages",
                                          root + "/blocker/mimeapps.list"};
    try {
        app::RegisterFileTypes("/opt/cadenzo", folders);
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
    app::RegisterFileTypes("/usr/lib/cadenzo", folders, app::DesktopEntrySource::Installed);

    // No second entry (it would hide the installed one) and no second glob.
    EXPECT_FALSE(std::filesystem::exists(root + "/data")) << "the user's data folder was written";
    const std::string defaults = readText(folders.mimeappsList);
    EXPECT_EQ(defaults.rfind("[Default Applications]\n", 0), 0u) << defaults;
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
        const size_t equals = line.find('=');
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
    auto installed = DesktopEntryKeys(readText(installedFolder + "/cadenzo.desktop"));
    auto written = DesktopEntryKeys(app::DesktopEntryText("/opt/cadenzo"));
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed["Exec"], "cadenzo %f");
    EXPECT_EQ(installed["Icon"], "cadenzo");
    EXPECT_EQ(written["Exec"], "\"/opt/cadenzo/cadenzo\" %f");
    for (auto* keys : {&installed, &written}) {
        keys->erase("Exec");
        keys->erase("Icon");
    }
    EXPECT_EQ(installed, written);
    EXPECT_EQ(readText(installedFolder + "/cadenzo-mp1.xml"), app::Mp1MimePackageText());
}

} // namespace
} // namespace cadenzo::apptest
