// The playlist model: what the view is shown, reordering by drag and drop
// with the current entry kept, removal of selections, and the row markers.

#include "playlist/PlaylistModel.h"

#include <QPixmap>
#include <algorithm>
#include <gtest/gtest.h>

using namespace cadenzo::playlist;

namespace {

// Rows "0" to "n-1", each title naming its first position.
void fill(PlaylistModel& model, int rows) {
    std::vector<PlaylistEntry> entries;
    for (int i = 0; i < rows; ++i) {
        entries.push_back(
            {std::to_string(i), "artist " + std::to_string(i), "/" + std::to_string(i)});
    }
    model.append(std::move(entries));
}

std::string titles(const PlaylistModel& model) {
    std::string out;
    for (const auto& entry : model.entries()) {
        out += entry.Title;
    }
    return out;
}

TEST(PlaylistModel, ShowsTitleArtistAndMarker) {
    PlaylistModel model;
    fill(model, 2);
    QPixmap ordinary(16, 16);
    ordinary.fill(Qt::gray);
    QPixmap playing(16, 16);
    playing.fill(Qt::green);
    model.setMarkerIcons(QIcon(ordinary), QIcon(playing));
    model.setImageIndex(1, kImagePlaying);

    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "1");
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), "artist 1");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "歌曲");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "歌手");
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignHCenter | Qt::AlignVCenter));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::TextAlignmentRole).isValid());

    const auto colourOf = [&](int row) {
        const QIcon icon = model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
    };
    EXPECT_EQ(colourOf(0), QColor(Qt::gray));
    EXPECT_EQ(colourOf(1), QColor(Qt::green));
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::DecorationRole).isValid());

    const Qt::ItemFlags flags = model.flags(model.index(0, 0));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsDropEnabled));
    EXPECT_FALSE(flags.testFlag(Qt::ItemIsEditable));
}

TEST(PlaylistModel, MovesRowsBeforeTheRowDroppedOn) {
    const struct {
        int from;
        int to;
        int landed;
        const char* order;
    } cases[] = {
        {0, 3, 2, "12034"},                      // moved down: before row 3, so at 2
        {3, 0, 0, "30124"},                      // moved up: at 0
        {0, 4, 3, "12304"},                      // below the last row means onto it: before it
        {4, 0, 0, "40123"},  {1, 2, 1, "01234"}, // onto the row right below: where it was
        {2, 1, 1, "02134"},  {2, 2, 2, "01234"}, // onto itself: nothing
        {5, 0, 5, "01234"},                      // out of range: nothing
        {0, -1, 0, "01234"},
    };
    for (const auto& c : cases) {
        PlaylistModel model;
        fill(model, 5);
        EXPECT_EQ(model.moveRow(c.from, c.to), c.landed) << c.from << " onto " << c.to;
        EXPECT_EQ(titles(model), c.order) << c.from << " onto " << c.to;
    }
}

TEST(IndexAfterMove, KeepsDesignatingTheSameEntry) {
    const struct {
        int current;
        int from;
        int to;
        int after;
    } cases[] = {
        {1, 3, 1, 2},               // a row from below lands before it
        {1, 0, 3, 0},               // a row from above lands after it
        {1, 1, 3, 2},               // the current row itself, moved down
        {3, 3, 0, 0},               // the current row itself, moved up
        {0, 0, 4, 3}, {1, 0, 1, 1}, // a row from above lands right before it: unchanged
        {2, 0, 2, 2}, {1, 2, 4, 1}, // both below it
        {3, 0, 2, 3},               // both above it
        {4, 2, 2, 4},               // no move
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IndexAfterMove(c.current, c.from, c.to), c.after)
            << "current " << c.current << ", " << c.from << " onto " << c.to;
        // The same entry, checked on a real move.
        PlaylistModel model;
        fill(model, 5);
        const std::string currentTitle = model.entry(c.current).Title;
        model.moveRow(c.from, c.to);
        EXPECT_EQ(model.entry(c.after).Title, currentTitle);
    }
}

TEST(PlaylistModel, RemovesSelectedRowsInAnyOrder) {
    PlaylistModel model;
    fill(model, 6);
    model.removeRowsAt({4, 0, 4, 1, 9, -1});
    EXPECT_EQ(titles(model), "235");
    model.removeRowsAt({});
    EXPECT_EQ(titles(model), "235");

    // A scattered selection of a long list: every other row.
    PlaylistModel large;
    fill(large, 10000);
    std::vector<int> odd;
    for (int row = 1; row < 10000; row += 2) {
        odd.push_back(row);
    }
    large.removeRowsAt(odd);
    ASSERT_EQ(large.count(), 5000);
    for (int row = 0; row < 5000; ++row) {
        ASSERT_EQ(large.entry(row).Title, std::to_string(row * 2));
    }

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// A row's identity follows it through moves and removals of other rows, even
// the removal of many scattered rows at once, and is never given again:
// the same entry appended anew is another row.
TEST(PlaylistModel, RowsKeepTheirIdentityWhereverTheyGo) {
    PlaylistModel model;
    fill(model, 200);
    const std::vector<RowId> ids = {model.rowId(0), model.rowId(3), model.rowId(150),
                                    model.rowId(199)};
    model.moveRow(150, 0);
    EXPECT_EQ(model.indicesOfRows(ids), (std::vector<int>{1, 4, 0, 199}));
    std::vector<int> scattered;
    for (int row = 5; row < 200; row += 2) {
        scattered.push_back(row);
    }
    model.removeRowsAt(scattered); // more runs than are removed one by one
    model.removeRowsAt({4});
    EXPECT_EQ(model.indicesOfRows(ids), (std::vector<int>{1, -1, 0, -1}));
    const PlaylistEntry first = model.entry(1);
    model.clear();
    model.append(first);
    EXPECT_EQ(model.indicesOfRows(ids), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), model.rowId(0)), 0);
}

TEST(PlaylistModel, ResetsMarkersAnnouncingOnlyTheMarkedSpan) {
    PlaylistModel model;
    fill(model, 100000);
    model.setImageIndex(500, kImagePlaying);
    model.setImageIndex(700, kImagePlaying);
    std::vector<std::pair<int, int>> changes;
    QObject::connect(&model, &PlaylistModel::dataChanged,
                     [&changes](const QModelIndex& first, const QModelIndex& last) {
                         changes.emplace_back(first.row(), last.row());
                     });
    model.resetImageIndices();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(500, 700));
    EXPECT_EQ(model.entry(500).ImageIndex, kImageOrdinary);
    EXPECT_EQ(model.entry(700).ImageIndex, kImageOrdinary);
    model.resetImageIndices();
    EXPECT_EQ(changes.size(), 1u);
}

} // namespace
