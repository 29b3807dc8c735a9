#pragma once
// One row as the playlist model keeps it: title, artist and path side by side
// in one block of memory, with the row's marker. Three strings would cost a
// row about 100 bytes of bookkeeping before any text, and a block of its own
// for every text too long to be kept inline (almost every path); a list of
// 100,000 rows would spend several megabytes on that alone.

#include "playlist/PlaylistEntry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace cadenzo::playlist {

// Names one row for as long as the list lives, wherever the row moves; never
// given to another row, also after this one was removed.
using RowId = uint64_t;

class PlaylistRow {
public:
    PlaylistRow(const PlaylistEntry& entry, RowId id);

    std::string_view title() const { return {text_.get(), titleSize_}; }
    std::string_view artist() const { return {text_.get() + titleSize_, artistSize_}; }
    std::string_view path() const { return {text_.get() + titleSize_ + artistSize_, pathSize_}; }
    // The row as an entry (its texts copied).
    PlaylistEntry entry() const;

    RowId id() const { return id_; }

    int imageIndex() const { return imageIndex_; }
    void setImageIndex(int image) { imageIndex_ = image; }

private:
    std::unique_ptr<char[]> text_;
    size_t titleSize_ = 0;
    size_t artistSize_ = 0;
    size_t pathSize_ = 0;
    RowId id_;
    int imageIndex_ = kImageOrdinary;
};

// The line form of a row (EntryToLine).
std::string RowToLine(const PlaylistRow& row);

} // namespace cadenzo::playlist
