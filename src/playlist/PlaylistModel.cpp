/*
 * Holds the playlist as a two-column Qt table, title and artist, with a marker icon beside the
 * title. Changes to rows_ are wrapped in the matching begin and end calls, or followed by
 * dataChanged, so attached views stay in step. Each appended row takes a fresh id from nextId_,
 * which lets indicesOfRows find rows again after moves and removals have shifted their positions.
 * IndexAfterMove lets a caller holding a plain row number follow a moveRow made with the same
 * arguments.
 */
#include "playlist/PlaylistModel.h"

#include <algorithm>
#include <unordered_map>

namespace cadenzo::playlist {
namespace {

QString toQString(std::string_view text) {
    // The length is passed along because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Removing many scattered rows one run at a time moves the tail of the list
// once per run; past this many runs the views are told to start over instead.
constexpr size_t kMaxRemovalRuns = 64;

} // namespace

PlaylistModel::PlaylistModel(QObject* parent) : QAbstractTableModel(parent) {}

int PlaylistModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a table; answering with the row
    // count would make the model look like a tree.
    return parent.isValid() ? 0 : count();
}

int PlaylistModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const PlaylistRow& item = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Every column other than the title one shows the artist.
        return toQString(index.column() == TitleColumn ? item.title() : item.artist());
    case Qt::DecorationRole:
        if (index.column() == TitleColumn) {
            return item.imageIndex() == kImagePlaying ? playingIcon_ : ordinaryIcon_;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ArtistColumn) {
            return static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter);
        }
        return {};
    default:
        return {};
    }
}

QVariant PlaylistModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        if (section == TitleColumn) {
            return QStringLiteral("歌曲");
        }
        if (section == ArtistColumn) {
            return QStringLiteral("歌手");
        }
    }
    if (role == Qt::TextAlignmentRole && section == ArtistColumn) {
        return static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        // Dropping below the last row.
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

std::vector<PlaylistEntry> PlaylistModel::entries() const {
    std::vector<PlaylistEntry> out;
    out.reserve(rows_.size());
    for (const PlaylistRow& item : rows_) {
        out.push_back(item.entry());
    }
    return out;
}

void PlaylistModel::append(const PlaylistEntry& entry) {
    const int at = count();
    beginInsertRows({}, at, at);
    // The counter only moves forward here, so a row added later does not take the id of a removed
    // one.
    rows_.emplace_back(entry, nextId_++);
    endInsertRows();
}

void PlaylistModel::append(std::vector<PlaylistEntry> entries) {
    appendFrom(entries);
}

void PlaylistModel::appendFrom(std::vector<PlaylistEntry>& entries) {
    // An empty batch must stop here: the last row announced below would lie before the first.
    if (entries.empty()) {
        return;
    }
    const int at = count();
    beginInsertRows({}, at, at + static_cast<int>(entries.size()) - 1);
    for (const PlaylistEntry& entry : entries) {
        rows_.emplace_back(entry, nextId_++);
    }
    // Emptied before endInsertRows, which notifies the views, so code running from that signal
    // already finds the batch used up. clear keeps the capacity for the caller's next batch.
    entries.clear();
    endInsertRows();
}

// Maps the ids to their places in the request, then passes over the rows once, instead of
// searching the list for each id. Ids no longer in the list stay -1. An id given twice is answered
// at its first place only, since emplace keeps the earlier one.
std::vector<int> PlaylistModel::indicesOfRows(const std::vector<RowId>& ids) const {
    std::unordered_map<RowId, size_t> wanted;
    wanted.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        wanted.emplace(ids[i], i);
    }
    std::vector<int> indices(ids.size(), -1);
    for (int at = 0; at < count(); ++at) {
        const auto found = wanted.find(rows_[static_cast<size_t>(at)].id());
        if (found != wanted.end()) {
            indices[found->second] = at;
        }
    }
    return indices;
}

void PlaylistModel::clear() {
    if (rows_.empty()) {
        return;
    }
    beginResetModel();
    rows_.clear();
    // clear alone keeps the capacity; this asks for the memory of a long list to be given back.
    rows_.shrink_to_fit();
    endResetModel();
}

// Accepts rows in any order, with duplicates and out-of-range numbers. On a list of ten rows, {7,
// 3, 2, 3, -1} is reduced to 2, 3, 7 and then to the runs 2-3 and 7-7.
void PlaylistModel::removeRowsAt(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= count(); }),
               rows.end());
    if (rows.empty()) {
        return;
    }
    // Runs of neighbouring rows, each removed with one notification.
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    if (runs.size() > kMaxRemovalRuns) {
        // Compacts in one pass: kept rows slide down to `out`, and `next` walks the sorted
        // removals alongside. A reset makes views drop their selection and current row, which is
        // why few runs take the other way.
        beginResetModel();
        size_t next = 0;
        size_t out = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (next < rows.size() && static_cast<size_t>(rows[next]) == i) {
                ++next;
                continue;
            }
            // Until the first removed row both positions are equal, and a row must not be moved
            // onto itself.
            if (out != i) {
                rows_[out] = std::move(rows_[i]);
            }
            ++out;
        }
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(out), rows_.end());
        endResetModel();
        return;
    }
    // From the last run to the first, so that erasing one leaves the row numbers of those still to
    // come valid.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
        endRemoveRows();
    }
}

// `to` is the row that the moved one is placed above, counted before the move; the result is where
// it ends up. With rows A B C D, moving 3 to 1 gives A D B C and returns 1, while moving 1 to 3
// gives A C B D and returns 2. Arguments outside the list change nothing.
int PlaylistModel::moveRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= count() || to >= count()) {
        return from;
    }
    const int landed = to < from ? to : to - 1;
    // Must come before beginMoveRows, which Qt does not allow with a destination directly below
    // the moved row.
    if (landed == from) {
        // Dropped on the row right below itself: it lands where it was.
        return from;
    }
    beginMoveRows({}, from, from, {}, to);
    const auto first = rows_.begin();
    if (to < from) {
        // Rotating shifts just the rows between the two positions by one and leaves the rest in
        // place.
        std::rotate(first + to, first + from, first + from + 1);
    } else {
        std::rotate(first + from, first + from + 1, first + to);
    }
    endMoveRows();
    return landed;
}

void PlaylistModel::setImageIndex(int row, int image) {
    // An unchanged image sends no signal, so setting the same mark again causes no repaint.
    if (row < 0 || row >= count() || rows_[static_cast<size_t>(row)].imageIndex() == image) {
        return;
    }
    rows_[static_cast<size_t>(row)].setImageIndex(image);
    const QModelIndex cell = index(row, TitleColumn);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void PlaylistModel::resetImageIndices() {
    // Usually one row carries a mark: only the span of marked rows is
    // announced, so a long list costs one pass and no repaint of the rest.
    int firstMarked = -1;
    int lastMarked = -1;
    for (int row = 0; row < count(); ++row) {
        PlaylistRow& item = rows_[static_cast<size_t>(row)];
        if (item.imageIndex() != kImageOrdinary) {
            item.setImageIndex(kImageOrdinary);
            if (firstMarked < 0) {
                firstMarked = row;
            }
            lastMarked = row;
        }
    }
    if (firstMarked >= 0) {
        // Sent once after the loop, when all marks are already reset. Marks on rows 3 and 10
        // announce rows 3 to 10, including the unmarked ones between.
        emit dataChanged(index(firstMarked, TitleColumn), index(lastMarked, TitleColumn),
                         {Qt::DecorationRole});
    }
}

void PlaylistModel::setMarkerIcons(QIcon ordinary, QIcon playing) {
    ordinaryIcon_ = std::move(ordinary);
    playingIcon_ = std::move(playing);
    // The icons belong to the model, so a change affects the title cells of all rows. An empty
    // list has no last row to name in the signal.
    if (!rows_.empty()) {
        emit dataChanged(index(0, TitleColumn), index(count() - 1, TitleColumn),
                         {Qt::DecorationRole});
    }
}

// The moved row itself goes to where moveRow reports it landed. Other rows shift by one only when
// the move crosses them: with row 2 current, moving 5 to 1 makes it 3, and moving 0 to 4 makes it
// 1. Moving 0 to 2 also makes no difference to row 3.
int IndexAfterMove(int currentIndex, int from, int to) {
    if (from == to) {
        return currentIndex;
    }
    if (currentIndex == from) {
        return to < from ? to : to - 1;
    }
    if (from > currentIndex && to <= currentIndex) {
        return currentIndex + 1;
    }
    // Here `to` must lie strictly beyond the current row for the moved one to pass it. With `to`
    // equal to the current row, the moved one lands just above and the current number stays.
    if (from < currentIndex && to > currentIndex) {
        return currentIndex - 1;
    }
    return currentIndex;
}

} // namespace cadenzo::playlist
