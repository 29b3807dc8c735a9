#pragma once
// The stored playlist PL.lst and the user's playlist files: one
// EntryToLine line per row, each ending in CR LF, no byte-order mark. Lines
// are read at CR LF, a lone CR or a lone LF.
//
// Threads: UI thread (loading serves pending messages between rows).

#include "playlist/PlaylistModel.h"

#include <string>
#include <vector>

namespace cadenzo::playlist {

inline constexpr const char* kPlaylistFolderName = "PlayList";
inline constexpr const char* kStoredPlaylistName = "PL.lst";

// The lines of a playlist file, at CR LF, CR or LF; empty when the file is
// missing, unreadable or not a regular file (never waits on a pipe or a
// device).
std::vector<std::string> ReadPlaylistLines(const std::string& path);

// The bytes of a playlist file for `entries`, or for the model's rows.
std::string PlaylistFileText(const std::vector<PlaylistEntry>& entries);
std::string PlaylistFileText(const std::vector<PlaylistRow>& rows);

// Writes `entries` to `path` through a temporary file and a rename: the file
// holds the old list or the new one, never part of either. False when it
// could not be written (the old file then stays as it was).
bool WritePlaylistFile(const std::string& path, const std::vector<PlaylistEntry>& entries);

// `path` as a full path: a relative one is taken from the current folder
// (its "." parts dropped), so the row still finds its file after the
// program changed folders; a full or empty path stays as it is.
std::string FullPath(const std::string& path);

// Fills `model` at start-up. With a command-line file (`arguments` not
// empty) PL.lst is not read: the rows of FullPath(arguments[0]) are made
// with AppendFileRows (a list file's entries, any other file's own row) and
// true is returned (the caller then makes row 0 current).
// A file whose path holds a line break cannot be a row: a box says so and
// the stored list is loaded as without a file. Otherwise the rows of
// `storedPath` are appended, lines that are blank after trimming bytes up to
// 0x20 dropped and the others used as they stand, and false is returned.
// Pending messages are served while a long list loads, so the windows stay
// responsive; rows are appended to whatever the list holds at that moment.
bool LoadStoredPlaylist(PlaylistModel& model, const std::vector<std::string>& arguments,
                        const std::string& storedPath);

// Writes the rows of `model` to `storedPath` (an empty list gives an empty
// file). False when it could not be written; the previous file then stays.
bool SaveStoredPlaylist(const PlaylistModel& model, const std::string& storedPath);

} // namespace cadenzo::playlist
