#include "playlist/ListFileRows.h"

#include "cadenzo/RegularFile.h"
#include "platform/Dialogs.h"
#include "platform/PendingMessages.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistModel.h"
#include "playlist/RowBatcher.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace cadenzo::playlist {
namespace {

// Reads the regular file at `path` whole, a piece at a time, serving pending
// messages between pieces once RowBatcher::kServeInterval has passed: a list
// of many megabytes goes into memory the process has not touched before,
// and the system takes long enough to hand that over for a user to notice.
std::optional<std::string> readServing(const std::string& path) {
    constexpr size_t kPieceBytes = 1024 * 1024;
    using Clock = std::chrono::steady_clock;
    int64_t size = 0;
    const int fd = files::openRegularFile(path, &size);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    std::string piece(kPieceBytes, '\0');
    auto lastServed = Clock::now();
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.append(piece.data(), static_cast<size_t>(n));
        if (Clock::now() - lastServed >= RowBatcher::kServeInterval) {
            platform::processPendingMessages();
            lastServed = Clock::now();
        }
    }
    ::close(fd);
    return bytes;
}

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
    const std::optional<ForeignPlaylistKind> kind = ForeignPlaylistKindOf(path);
    if (!kind) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = readServing(path);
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
        model.append(EntryFromFile(mediaInfo, path));
        return false;
    }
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
