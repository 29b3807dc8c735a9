#pragma once
// Which files of a folder the playlist window adds when the user picks a
// folder: the audio files directly in it, in the order the file system lists
// them. And which files a folder dropped on a window brings: its audio files
// and those of its subfolders, in natural name order. Plain C++, no Qt; UI
// thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cadenzo::playlist {

// True when `name` ends in exactly one of ".mp1", ".mp2", ".mp3", ".ogg",
// ".oga", ".wav", ".wma", ".flac", ".opus", ".m4a" or ".m4b", counted from its
// last dot. Letter case matters: "SONG.MP3" is not taken.
bool IsAudioExtension(std::string_view name);

// The full paths of the audio files in `folder`, in the order readdir gives
// them. Skipped: "." and "..", subfolders (never entered), hidden files (a
// name starting with '.'), names that hold a line break (HoldsLineBreak) or
// fail IsAudioExtension, and whatever is not a regular file (pipes, sockets,
// devices), told apart without opening anything; a symbolic link is taken
// only when it leads to a regular file. `serve` is called after every entry
// looked at, kept or skipped, so the windows stay responsive while a large
// folder is read. An unreadable folder gives nothing.
std::vector<std::string> AudioFilesInFolder(const std::string& folder,
                                            const std::function<bool()>& serve);

// Natural name order: runs of digits compare by their value ("track2" before
// "track10", "a01" beside "a1"), everything else byte by byte with ASCII
// letters folded to lower case. Names equal under those rules fall back to
// plain byte order, so the order is total and never depends on the listing.
bool NaturalLess(std::string_view a, std::string_view b);

// Walks `folder` and its subfolders depth first, each folder's entries in
// NaturalLess order (files and subfolders mixed), and calls `found` with the
// full path of every file that passes IsAudioExtension. Skipped: every file
// and folder whose name starts with '.' or holds a line break (and so all of
// `folder` when its path holds one), symbolic links to folders (never
// followed, so the walk cannot loop), and whatever is not a regular file
// (pipes, sockets, devices), told apart without opening it. A link to a
// regular file counts as that file. `folder` itself is followed when it is a
// link, since it was named on purpose. A folder that cannot be read adds
// nothing and the walk goes on.
//
// `pace` is called after every entry looked at and after every `found`;
// when it returns true the walk ends there (the caller was asked to stop),
// and WalkAudioFiles returns false.
bool WalkAudioFiles(const std::string& folder, const std::function<void(const std::string&)>& found,
                    const std::function<bool()>& pace);

// Every file WalkAudioFiles finds, in its order.
std::vector<std::string> AudioFilesUnderFolder(const std::string& folder);

} // namespace cadenzo::playlist
