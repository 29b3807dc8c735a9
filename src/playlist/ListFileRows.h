#pragma once
// The rows that files give when they are opened, added, dropped or named on
// the command line: a playlist file of another player (M3U, M3U8, PLS) gives
// the entries it lists, made from its own text; any other file its own row.
//
// Threads: UI thread. Appending serves pending messages between batches of
// rows, so the windows stay responsive while a long list is read; the rows
// go to the end of the list as it is at that moment.

#include "playlist/ForeignPlaylist.h"

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace cadenzo::playlist {

class PlaylistModel;
class TMediaInfo;

// The box text when a list named addresses that are not local files.
std::string SkippedAddressesText(int count);

// The bytes of a list file, with what is needed to read its entries.
struct ListFile {
    ForeignPlaylistKind kind;
    std::string folder; // relative entries are taken from here
    std::string bytes;
};

// The list file at `path`: none when its name is no M3U, M3U8 or PLS file,
// or it cannot be read as a regular file (never waits on a pipe or a
// device). Serves pending messages while a long file is read.
std::optional<ListFile> ReadListFile(const std::string& path);

// The list at `path`, its entries read from its text; none as ReadListFile.
std::optional<ForeignPlaylist> ReadForeignPlaylistFile(const std::string& path);

// Shows one box, owned by `owner`, when a list skipped `skipped` network
// addresses.
void ReportSkippedAddresses(int skipped, QWidget* owner);
void ReportSkippedAddresses(const ForeignPlaylist& list, QWidget* owner);

// Appends the entries of `list` to `model` as they are read, in batches,
// serving pending messages between them; returns the number of network
// addresses skipped.
int AppendListFileEntries(PlaylistModel& model, const ListFile& list);

// Appends the rows of one file: a list file's entries (with one box, owned
// by `owner`, when it skipped network addresses) or, for any other file,
// EntryFromFile of it. True when `path` was read as a list.
bool AppendFileRows(PlaylistModel& model, TMediaInfo& mediaInfo, const std::string& path,
                    QWidget* owner);

} // namespace cadenzo::playlist
