#pragma once
// The playlist: the ordered rows the main window plays and the playlist
// window shows, as a two-column table model ("歌曲" the title, "歌手" the
// artist, centred) with each row's marker image in the first column. It
// holds its rows in one vector, each row's texts in one block
// (PlaylistRow), and hands the view only what is visible, so a list of
// 100,000 rows costs about ten megabytes and loads in one go.
//
// Threads: UI thread only.

#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistRow.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

namespace cadenzo::playlist {

class PlaylistModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TitleColumn = 0, ArtistColumn = 1, ColumnCount = 2 };

    explicit PlaylistModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const PlaylistRow& row(int index) const { return rows_[static_cast<size_t>(index)]; }
    const std::vector<PlaylistRow>& rows() const { return rows_; }
    // The identity of the row now at `index`, and where each of the rows
    // `ids` is now (-1 for one that is gone), found in one pass over the
    // list. A loop that serves pending messages keeps identities, not
    // indices, since whatever runs meanwhile may add, remove or move rows.
    RowId rowId(int index) const { return row(index).id(); }
    std::vector<int> indicesOfRows(const std::vector<RowId>& ids) const;
    // Copies of the rows as entries.
    PlaylistEntry entry(int row) const { return rows_[static_cast<size_t>(row)].entry(); }
    std::vector<PlaylistEntry> entries() const;

    // Makes room for `rows` rows in all, so a long load does not move the
    // rows it already holds each time the list outgrows its storage.
    void reserve(size_t rows) { rows_.reserve(rows); }

    void append(const PlaylistEntry& entry);
    // Appends many rows with one notification to the views.
    void append(std::vector<PlaylistEntry> entries);
    // The same, leaving `entries` empty with its storage kept, so a loader
    // can fill it again without reallocating.
    void appendFrom(std::vector<PlaylistEntry>& entries);
    // Removes every row.
    void clear();
    // Removes the rows at `rows` (any order, duplicates ignored).
    void removeRowsAt(std::vector<int> rows);
    // Moves row `from` so that it lands right before the row now at `to`
    // (a copy inserted at `to`, then the original removed): at `to` when
    // moved up, at `to` - 1 when moved down. Returns the row's new index;
    // nothing changes when `from` == `to` or either is out of range.
    int moveRow(int from, int to);

    // Marker images.
    void setImageIndex(int row, int image);
    void resetImageIndices();
    // The pictures of the two markers, shown in the first column.
    void setMarkerIcons(QIcon ordinary, QIcon playing);

private:
    std::vector<PlaylistRow> rows_;
    RowId nextId_ = 1;
    QIcon ordinaryIcon_;
    QIcon playingIcon_;
};

// Where CurrentIndex ends up when row `from` was moved before row `to`
// (PlaylistModel::moveRow): it keeps designating the same entry.
int IndexAfterMove(int currentIndex, int from, int to);

} // namespace cadenzo::playlist
