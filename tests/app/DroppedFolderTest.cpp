// Folders dropped on either window: the audio files of the folder and its
// subfolders join the list in the walk's order, next to the dropped files,
// and a real drop event is answered before the folder is walked.

#include "QtTestSupport.h"
#include "WindowTestSupport.h"
#include "app/PlaylistCommands.h"
#include "player/AudioPlayer.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace cadenzo::apptest {
namespace {

class DroppedFolderTest : public WindowTest {
protected:
    using Drop = std::function<void(const std::vector<std::string>&)>;

    // Each window's handler of dropped paths.
    std::vector<std::pair<std::string, Drop>> windows() {
        return {{"main window", [this](const auto& paths) { main->commands().AddDropped(paths); }},
                {"playlist window", [this](const auto& paths) { list->AddDroppedFiles(paths); }}};
    }
    std::vector<std::string> listedPaths() const {
        std::vector<std::string> result;
        for (const playlist::PlaylistEntry& entry : model.entries()) {
            result.push_back(entry.Path);
        }
        return result;
    }
    void makeFolder(const std::string& name, std::initializer_list<const char*> files) {
        for (const char* file : files) {
            const std::filesystem::path full = path(name + "/" + file);
            std::filesystem::create_directories(full.parent_path());
            touch(full.string());
        }
    }
};

TEST_F(DroppedFolderTest, AFolderAddsItsAudioFilesInPlaceAmongTheDroppedItems) {
    makeFolder("music", {"b10.mp3", "b2.mp3", ".hidden.mp3", "notes.txt", "SHOUT.MP3", "CD2/1.wav",
                         "cd1/1.wav", ".trash/x.mp3"});
    ASSERT_EQ(::mkfifo(path("music/pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("dropped-pipe.mp3").c_str(), 0600), 0);
    touch(path("loose.txt"));
    touch(path("after.ogg"));
    const std::vector<std::string> dropped{path("loose.txt"), path("music"), path("missing.mp3"),
                                           path("dropped-pipe.mp3"), path("after.ogg")};
    // A dropped file is a row whatever its extension, as it always was; the
    // folder brings only what the folder scan would take.
    const std::vector<std::string> expected{path("loose.txt"),       path("music/b2.mp3"),
                                            path("music/b10.mp3"),   path("music/cd1/1.wav"),
                                            path("music/CD2/1.wav"), path("after.ogg")};
    for (const auto& [window, drop] : windows()) {
        model.clear();
        drop(dropped);
        EXPECT_EQ(listedPaths(), expected) << window;
        EXPECT_EQ(titles()[1], "B2") << window;
        EXPECT_EQ(main->selection().CurrentIndex, 0) << window;
        EXPECT_EQ(main->player()->State(), player::TPlayerState::Standby) << window;
    }
}

TEST_F(DroppedFolderTest, ADropEventWithAFolderIsAnsweredBeforeTheFolderIsWalked) {
    makeFolder("album", {"2.mp3", "1.mp3"});
    const std::pair<std::string, QWidget*> targets[] = {
        {"main window", main.get()},
        {"playlist window", list.get()},
        {"playlist rows", list->LV->viewport()},
    };
    for (const auto& [target, widget] : targets) {
        model.clear();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("album")))});
        // Drops go where the drag entered, as they do from a real drag.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &enter);
        ASSERT_TRUE(enter.isAccepted()) << target;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
        EXPECT_TRUE(drop.isAccepted()) << target;
        EXPECT_EQ(model.count(), 0) << target;
        ASSERT_TRUE(testing::waitUntil([this] { return model.count() == 2; })) << target;
        EXPECT_EQ(listedPaths(),
                  (std::vector<std::string>{path("album/1.mp3"), path("album/2.mp3")}))
            << target;
    }
}

// A file name is bytes: one that is not UTF-8 (an old Latin-1 name here)
// comes in a drop percent-encoded, and must reach the list, and the player,
// as the bytes the file system knows.
TEST_F(DroppedFolderTest, AFileWhoseNameIsNotUtf8IsAddedAndPlays) {
    // Built as bytes: path() goes through a QString, which would make the
    // name valid UTF-8.
    const std::string file = folder.path().toStdString() + "/caf\xE9 #1.wav";
    writeToneWav(file, 2);
    const QByteArray uri =
        "file://" +
        QByteArray(file.data(), static_cast<qsizetype>(file.size())).toPercentEncoding("/") +
        "\r\n";
    const std::pair<std::string, QWidget*> targets[] = {
        {"main window", main.get()},
        {"playlist window", list.get()},
        {"playlist rows", list->LV->viewport()},
    };
    for (const auto& [target, widget] : targets) {
        model.clear();
        QMimeData data;
        data.setData("text/uri-list", uri);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &enter);
        ASSERT_TRUE(enter.isAccepted()) << target;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
        ASSERT_TRUE(testing::waitUntil([this] { return model.count() == 1; })) << target;
        EXPECT_EQ(listedPaths(), std::vector<std::string>{file}) << target;
        EXPECT_EQ(titles(), std::vector<std::string>{"CAF\xE9 #1"}) << target;
        main->PlayEntry(0);
        EXPECT_EQ(main->player()->State(), player::TPlayerState::Playing) << target;
        EXPECT_EQ(main->player()->StreamPath(), file) << target;
        main->player()->Stop();
    }
}

} // namespace
} // namespace cadenzo::apptest
