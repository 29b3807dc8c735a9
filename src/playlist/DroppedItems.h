#pragma once
// What a drop on either window adds when folders are among the dropped
// items: each dropped file as its row, each dropped folder as the rows of its
// audio files and those of its subfolders (WalkAudioFiles). A drop of files
// alone is handled by the windows as before and never comes here.
//
// Threads: UI thread only. Rows go into the list in batches, and pending
// messages are served between batches, so the windows stay responsive while
// a folder of thousands of files is added; the user may act on the list in
// the meantime, and every batch is appended to the list as it is then.

#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace cadenzo::playlist {

class PlaylistModel;

// How much work goes into one batch of rows before the windows are served.
inline constexpr auto kDropBatchTime = std::chrono::milliseconds(20);

// True when a dropped `path` may become a row: a regular file (a link to one
// included) whose path holds no line break. A pipe or a device would hang
// whoever reads it; a line break could not be written to a playlist file.
bool IsDroppableFile(const std::string& path);

// True when one of `paths` names a folder (a link to one included) whose
// path holds no line break.
bool HoldsFolder(const std::vector<std::string>& paths);

// Appends, in the order of `paths`, the row of each IsDroppableFile (whatever
// its extension) and the rows of each folder's audio files; any other path
// (missing, a pipe, a device, a line break in it) adds nothing and is never
// opened. One TMediaInfo serves the whole drop. No row is played. A quit
// requested while the windows are served ends the addition there, keeping the
// rows added so far. `batchTime` is how much work a batch holds.
void AppendDroppedItems(PlaylistModel& model, const std::vector<std::string>& paths,
                        std::chrono::milliseconds batchTime = kDropBatchTime);

// Hands the paths of a drop to `add`: at once when no folder is among them,
// else from the event loop, so that the drag's source has its answer before a
// long walk starts. Nothing runs when `context` is gone by then.
void TakeDroppedPaths(QObject* context, std::vector<std::string> paths,
                      std::function<void(const std::vector<std::string>&)> add);

} // namespace cadenzo::playlist
