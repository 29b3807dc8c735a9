/*
 * Sorts dropped paths by what stat says they are and turns them into playlist rows. Plain files,
 * the entries of playlist files and the files of a folder walk all pass through one RowBatches,
 * which appends to the model and serves messages when a batch's time is up. A waiting quit comes
 * back as true from pace and ends the loop.
 */
#include "playlist/DroppedItems.h"

#include "platform/PendingMessages.h"
#include "playlist/FolderScan.h"
#include "playlist/ListFileRows.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistModel.h"

#include <QTimer>
#include <sys/stat.h>

namespace cadenzo::playlist {
namespace {

using Clock = std::chrono::steady_clock;

// Rows gathered for the list, handed over once a batch's time is used up.
class RowBatches {
public:
    RowBatches(PlaylistModel& model, std::chrono::milliseconds batchTime)
        : model_(model), batchTime_(batchTime), started_(Clock::now()) {}
    // Hands over the rows gathered since the last full batch; without it a short drop that never
    // used up its time would add nothing.
    ~RowBatches() { model_.appendFrom(rows_); }
    RowBatches(const RowBatches&) = delete;
    RowBatches& operator=(const RowBatches&) = delete;

    void add(PlaylistEntry row) { rows_.push_back(std::move(row)); }

    // When the batch's time is up: appends its rows and serves pending
    // messages. True when a quit is waiting.
    bool pace() {
        if (Clock::now() - started_ < batchTime_) {
            return false;
        }
        model_.appendFrom(rows_);
        const bool quit = platform::processPendingMessages();
        // Restarted after the messages are served, so their time is not charged to the next batch.
        started_ = Clock::now();
        return quit;
    }

private:
    PlaylistModel& model_;
    std::chrono::milliseconds batchTime_;
    std::vector<PlaylistEntry> rows_;
    Clock::time_point started_;
};

enum class PathKind { Other, File, Folder };

PathKind KindOfPath(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link counts as its target and a broken one as Other.
    if (HoldsLineBreak(path) || ::stat(path.c_str(), &status) != 0) {
        return PathKind::Other;
    }
    return S_ISREG(status.st_mode)   ? PathKind::File
           : S_ISDIR(status.st_mode) ? PathKind::Folder
                                     : PathKind::Other;
}

} // namespace

bool IsDroppableFile(const std::string& path) {
    return KindOfPath(path) == PathKind::File;
}

bool HoldsFolder(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (KindOfPath(path) == PathKind::Folder) {
            return true;
        }
    }
    return false;
}

void AppendDroppedItems(PlaylistModel& model, const std::vector<std::string>& paths,
                        std::chrono::milliseconds batchTime) {
    TMediaInfo mediaInfo;
    RowBatches batches(model, batchTime);
    const auto addFile = [&](const std::string& file) {
        batches.add(EntryFromFile(mediaInfo, file));
    };
    const auto pace = [&batches] { return batches.pace(); };
    for (const std::string& path : paths) {
        switch (KindOfPath(path)) {
        case PathKind::File:
            // A file read as a playlist gives its entries in place of a row of its own.
            if (std::optional<ForeignPlaylist> list = ReadForeignPlaylistFile(path)) {
                for (PlaylistEntry& entry : list->entries) {
                    batches.add(std::move(entry));
                }
                ReportSkippedAddresses(*list, nullptr);
            } else {
                addFile(path);
            }
            if (pace()) {
                return;
            }
            break;
        case PathKind::Folder:
            // False means that pace saw a quit; an unreadable folder returns true, so the paths
            // after it are still added.
            if (!WalkAudioFiles(path, addFile, pace)) {
                return;
            }
            break;
        case PathKind::Other:
            break;
        }
    }
}

void TakeDroppedPaths(QObject* context, std::vector<std::string> paths,
                      std::function<void(const std::vector<std::string>&)> add) {
    if (!HoldsFolder(paths)) {
        add(paths);
        return;
    }
    // The lambda owns the paths and the callback, because this call has returned by the time it
    // runs.
    QTimer::singleShot(0, context,
                       [paths = std::move(paths), add = std::move(add)] { add(paths); });
}

} // namespace cadenzo::playlist
