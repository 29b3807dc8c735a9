/*
 * Turns a path into playlist rows, telling another player's list from a plain file. ReadListFile
 * settles the kind by name and loads the bytes; the other functions hand these to the parser,
 * either whole into a ForeignPlaylist or entry by entry through a RowBatcher into the model.
 * Pending messages run inside these calls, so other window code may change the model before they
 * return.
 */
#include "playlist/ListFileRows.h"

#include "platform/Dialogs.h"
#include "platform/PendingMessages.h"
#include "platform/RegularFile.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistModel.h"
#include "playlist/RowBatcher.h"

#include <chrono>

namespace cadenzo::playlist {
namespace {

// The folder of a path: "/music/x.m3u" gives "/music", a bare "x.m3u" gives ".", and "/x.m3u"
// gives "/", where cutting at the slash would leave an empty text.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string SkippedAddressesText(int count) {
    return "Cadenzo 只播放本地文件，已跳过 " + std::to_string(count) + " 个网络地址。";
}

std::optional<ListFile> ReadListFile(const std::string& path) {
    // The name is checked before any reading, so a large audio file is not loaded just to learn
    // that it is no list.
    const std::optional<ForeignPlaylistKind> kind = ForeignPlaylistKindOf(path);
    if (!kind) {
        return std::nullopt;
    }
    // A list of many megabytes takes long enough to come into memory for a
    // user to notice: the windows are served between its pieces.
    using Clock = std::chrono::steady_clock;
    auto lastServed = Clock::now();
    std::optional<std::string> bytes = platform::readRegularFile(path, nullptr, [&lastServed] {
        if (Clock::now() - lastServed >= RowBatcher::kServeInterval) {
            platform::processPendingMessages();
            // Set after the messages have run, so the time their handlers take does not count
            // towards the next interval.
            lastServed = Clock::now();
        }
    });
    if (!bytes) {
        return std::nullopt;
    }
    return ListFile{*kind, FolderOf(path), std::move(*bytes)};
}

std::optional<ForeignPlaylist> ReadForeignPlaylistFile(const std::string& path) {
    const std::optional<ListFile> file = ReadListFile(path);
    if (!file) {
        return std::nullopt;
    }
    return ParseForeignPlaylist(file->bytes, file->kind, file->folder);
}

int AppendListFileEntries(PlaylistModel& model, const ListFile& list) {
    RowBatcher batcher(model);
    return ForEachForeignPlaylistEntry(
        list.bytes, list.kind, list.folder,
        [&batcher](PlaylistEntry&& entry) { batcher.add(std::move(entry)); });
}

bool AppendFileRows(PlaylistModel& model, TMediaInfo& mediaInfo, const std::string& path,
                    QWidget* owner) {
    const std::optional<ListFile> list = ReadListFile(path);
    if (!list) {
        // Reached for a name of another kind and also for a list that could not be read; either
        // gets a single row of its own.
        model.append(EntryFromFile(mediaInfo, path));
        return false;
    }
    // The argument is evaluated first, so the box opens only after the entries have been read.
    ReportSkippedAddresses(AppendListFileEntries(model, *list), owner);
    return true;
}

void ReportSkippedAddresses(int skipped, QWidget* owner) {
    if (skipped > 0) {
        platform::dialogs().messageBox(owner, SkippedAddressesText(skipped), "Cadenzo",
                                       platform::MessageIcon::Information,
                                       platform::MessageButtons::Ok);
    }
}

void ReportSkippedAddresses(const ForeignPlaylist& list, QWidget* owner) {
    ReportSkippedAddresses(list.skippedNetworkEntries, owner);
}

} // namespace cadenzo::playlist
