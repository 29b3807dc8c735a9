#pragma once
// Which files of a folder the playlist window adds when the user picks a
// folder: the audio files directly in it, in the order the file system lists
// them. Plain C++, no Qt; UI thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cadenzo::playlist {

// True when `name` ends in exactly one of ".mp1", ".mp2", ".mp3", ".ogg",
// ".wav" or ".wma", counted from its last dot. Letter case matters:
// "SONG.MP3" is not taken.
bool IsAudioExtension(std::string_view name);

// The full paths of the audio files in `folder`, in the order readdir gives
// them. Skipped: "." and "..", subfolders (never entered), hidden files (a
// name starting with '.'), names that fail IsAudioExtension, and whatever is
// not a regular file (pipes, sockets, devices), told apart without opening
// anything; a symbolic link is taken only when it leads to a regular file.
// `serve` is called after every entry looked at, kept or skipped, so the
// windows stay responsive while a large folder is read. An unreadable folder
// gives nothing.
std::vector<std::string> AudioFilesInFolder(const std::string& folder,
                                            const std::function<bool()>& serve);

} // namespace cadenzo::playlist
