#pragma once
// Playlist files other players write: M3U (".m3u", ".m3u8", with or without
// the "#EXTM3U" extensions) and PLS (".pls"). Their entries become rows made
// from the list's own text, the listed files never opened, as rows of the
// stored playlist are. An M3U8 of the rows can be written for other players.
// Plain C++, no Qt.
//
// Threads: every function may be called from any thread.

#include "playlist/PlaylistEntry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cadenzo::playlist {

enum class ForeignPlaylistKind { M3u, Pls };

// The kind of list a file name names by its extension (".m3u", ".m3u8",
// ".pls", any letter case); none for every other name.
std::optional<ForeignPlaylistKind> ForeignPlaylistKindOf(std::string_view path);

struct ForeignPlaylist {
    std::vector<PlaylistEntry> entries; // in the list's order
    int skippedNetworkEntries = 0;      // entries naming a non-local address
};

// The entries of a list file's bytes. `listFolder` is the folder of the list
// file, which relative paths are taken from. Text that is not valid UTF-8 is
// decoded from the legacy code page; a leading byte-order mark is dropped;
// lines end at CR LF, CR or LF. Backslashes in paths are read as "/",
// "file://" addresses are decoded, and entries naming another scheme
// ("http://" ...) are skipped and counted. Title: the M3U "#EXTINF" text
// after its first comma outside quotes, or PLS "TitleN"; else the file
// name's title. Artist: an "#EXTART" line. PLS entries come in the order of
// their numbers. Durations are ignored.
ForeignPlaylist ParseForeignPlaylist(std::string_view bytes, ForeignPlaylistKind kind,
                                     std::string_view listFolder);

// Receives each entry of a list as it is read.
using ForeignPlaylistVisitor = std::function<void(PlaylistEntry&&)>;

// ParseForeignPlaylist, an entry at a time: calls `visit` with each entry in
// the list's order as it is read, and returns the number of entries skipped
// for naming a non-local address.
int ForEachForeignPlaylistEntry(std::string_view bytes, ForeignPlaylistKind kind,
                                std::string_view listFolder, const ForeignPlaylistVisitor& visit);

// The bytes of an M3U8 file for `entries`: "#EXTM3U", then per entry
// "#EXTINF:-1,Title", "#EXTART:Artist" when it has one, and its path, each
// line ending in LF. Line breaks inside a text become spaces.
std::string M3u8Text(const std::vector<PlaylistEntry>& entries);

} // namespace cadenzo::playlist
