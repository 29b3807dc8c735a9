/*
 * Packs an entry's three texts end to end into one allocation and copies them back out as separate
 * strings.
 */
#include "playlist/PlaylistRow.h"

#include <algorithm>

namespace cadenzo::playlist {

PlaylistRow::PlaylistRow(const PlaylistEntry& entry, RowId id)
    : titleSize_(entry.Title.size()), artistSize_(entry.Artist.size()),
      pathSize_(entry.Path.size()), id_(id), imageIndex_(entry.ImageIndex) {
    const size_t size = titleSize_ + artistSize_ + pathSize_;
    // With no text at all text_ stays null, and the accessors return empty views.
    if (size == 0) {
        return;
    }
    text_ = std::make_unique_for_overwrite<char[]>(size);
    // The accessors rely on this order: sizes 4, 3 and 20 put the artist at offset 4 and the path
    // at 7.
    char* out = std::copy(entry.Title.begin(), entry.Title.end(), text_.get());
    out = std::copy(entry.Artist.begin(), entry.Artist.end(), out);
    std::copy(entry.Path.begin(), entry.Path.end(), out);
}

PlaylistEntry PlaylistRow::entry() const {
    return {std::string(title()), std::string(artist()), std::string(path()), imageIndex_};
}

std::string RowToLine(const PlaylistRow& row) {
    return FieldsToLine(row.title(), row.artist(), row.path());
}

} // namespace cadenzo::playlist
