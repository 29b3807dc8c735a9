// How a drop holding a folder reaches the list: in batches, with pending
// events served between them.

#include "playlist/DroppedItems.h"

#include "FileTestSupport.h"
#include "playlist/PlaylistModel.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace cadenzo::playlist;
using cadenzo::testing::TempFolder;
using cadenzo::testing::writeFile;

namespace {

TEST(AppendDroppedItems, RowsArriveInBatchesWithEventsServedBetween) {
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.file("album").c_str(), 0700), 0);
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"}) {
        writeFile(folder.file("album/") + name, "x");
    }
    const std::vector<std::string> dropped{folder.file("album")};
    EXPECT_TRUE(HoldsFolder(dropped));
    EXPECT_FALSE(HoldsFolder({folder.file("album/1.mp3"), folder.file("missing")}));

    struct Case {
        std::chrono::milliseconds batchTime;
        bool servedBeforeTheEnd;
    };
    // A batch time of zero hands over every row at once and serves events
    // after each; an hour holds the four rows in one batch, served never.
    const Case cases[] = {{std::chrono::milliseconds(0), true}, {std::chrono::hours(1), false}};
    for (const Case& c : cases) {
        PlaylistModel model;
        std::vector<int> inserted;
        QObject::connect(&model, &PlaylistModel::rowsInserted,
                         [&inserted](const QModelIndex&, int first, int last) {
                             inserted.push_back(last - first + 1);
                         });
        int rowsWhenServed = -1;
        QTimer::singleShot(0, &model, [&] { rowsWhenServed = model.count(); });
        AppendDroppedItems(model, dropped, c.batchTime);
        EXPECT_EQ(model.count(), 4);
        if (c.servedBeforeTheEnd) {
            EXPECT_EQ(inserted, (std::vector<int>{1, 1, 1, 1}));
            EXPECT_GE(rowsWhenServed, 0);
            EXPECT_LT(rowsWhenServed, 4);
        } else {
            EXPECT_EQ(inserted, std::vector<int>{4});
            EXPECT_EQ(rowsWhenServed, -1);
        }
    }
}

// A dropped path with a line break could not be written back to a playlist
// file: it adds nothing, file or folder, and the rest of the drop goes on.
TEST(AppendDroppedItems, PathsWithLineBreaksAddNothing) {
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.file("album\n2").c_str(), 0700), 0);
    writeFile(folder.file("album\n2/in.mp3"), "x");
    for (const char* name : {"a.mp3", "b\nc.mp3", "d\r.txt"}) {
        writeFile(folder.file(name), "x");
    }
    EXPECT_TRUE(IsDroppableFile(folder.file("a.mp3")));
    EXPECT_FALSE(IsDroppableFile(folder.file("b\nc.mp3")));
    EXPECT_FALSE(HoldsFolder({folder.file("album\n2")}));

    ASSERT_EQ(mkdir(folder.file("plain").c_str(), 0700), 0);
    writeFile(folder.file("plain/p.mp3"), "x");
    PlaylistModel model;
    AppendDroppedItems(model, {folder.file("b\nc.mp3"), folder.file("album\n2"),
                               folder.file("plain"), folder.file("d\r.txt"), folder.file("a.mp3")});
    std::vector<std::string> paths;
    for (const PlaylistEntry& entry : model.entries()) {
        paths.push_back(entry.Path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{folder.file("plain/p.mp3"), folder.file("a.mp3")}));
}

} // namespace
